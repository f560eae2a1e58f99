// TWKSETUP.CFG, the sysop's settings.
#include "fuzz/fuzz_support.h"
#include "common/call_state.h"
#include "config/config.h"
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz_begin();
    fuzz_write("TWKSETUP.CFG", std::string(reinterpret_cast<const char *>(data), size));
    if (fuzz_run([] { read_setup_file(); }) != -1) abort();
    size_t n = strlen(call.SysOpOut);
    if (strlen(call.BBSID) > 12 || (n && call.SysOpOut[n - 1] != '\\')) abort();
    // A QWK id is 1 to 8 upper-case letters, digits, "-" and "_", a letter first.
    size_t q = strlen(call.qwk_id);
    if (q > 8 || (q && (call.qwk_id[0] < 'A' || call.qwk_id[0] > 'Z'))) abort();
    for (size_t i = 0; i < q; i++)
        if (!strchr("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_", call.qwk_id[i])) abort();
    return 0;
}
