// twkstat's report of TWK_CONF.SYS.  twkstat is a program of its own; its
// source is compiled in here with main renamed (see fuzz/CMakeLists.txt).
#include "fuzz/fuzz_support.h"
#include <cstdlib>

int twkstat_main();

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz_begin();
    fuzz_write("TWK_CONF.SYS", std::string(reinterpret_cast<const char *>(data), size));
    if (twkstat_main() != 0) abort();
    return 0;
}
