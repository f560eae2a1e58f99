// DORINFO1.DEF as the BBS leaves it: the door's reading of the drop file.
#include "fuzz/fuzz_support.h"
#include "common/call_state.h"
#include "door/door.h"
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz_begin();
    fuzz_write("DORINFO1.DEF", std::string(reinterpret_cast<const char *>(data), size));
    int code = fuzz_run([] { read_drop_file(); });
    if (code != -1 && code != 99) abort();
    if (strlen(call.caller_name) > 35) abort();
    return 0;
}
