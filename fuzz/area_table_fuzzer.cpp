// CONFIG.BBS, AREAS.BBS and LASTREAD.BBS through the area table, then the
// security pass against the caller's USERS.BBS record.
// Input: CONFIG.BBS, AREAS.BBS, LASTREAD.BBS, USERS.BBS (separated); the
// caller is user record 1 at level 100.
#include "fuzz/fuzz_support.h"
#include "common/call_state.h"
#include "common/text.h"
#include "door/door.h"
#include "msgbase/msgbase.h"
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::vector<std::string> parts = fuzz_parts(data, size, 4);
    fuzz_begin();
    fuzz_write_files(parts, {"CONFIG.BBS", "AREAS.BBS", "LASTREAD.BBS", "USERS.BBS"});
    fuzz_set_keys(std::string(4, '\r'));
    fuzz_run([] {
        call.user_record_number = 1;
        call.security_level = 100;
        str_copy(call.caller_name, sizeof call.caller_name, "JOHN SMITH");
        read_user_record();
        load_area_table();
        for (area_entry &a : call.area_table) a.default_group = 1;
        security_pass();
    });
    for (const area_entry &a : call.area_table)
        if (strlen(a.short_name) > 17 || strlen(a.tag) > 50) abort();
    return 0;
}
