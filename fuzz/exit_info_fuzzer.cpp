// EXITINFO.BBS and the caller's USERS.BBS record it points at.
// Input: EXITINFO.BBS, separator, USERS.BBS.
#include "fuzz/fuzz_support.h"
#include "common/call_state.h"
#include "door/door.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::vector<std::string> parts = fuzz_parts(data, size, 2);
    fuzz_begin();
    fuzz_write_files(parts, {"EXITINFO.BBS", "USERS.BBS"});
    fuzz_run([] {
        read_exit_info();
        read_user_record();
    });
    return 0;
}
