// TWK_CONF.SYS as the door finds it: the caller's lookup and the loading of
// his defaults, then the write-back (in place, or the rewrite that
// registers a new caller).  Input: TWK_CONF.SYS, separator, the caller's
// name (at most 35 characters are used), separator, a flags byte (1 file
// sharing, 2 a fixed Point number).
#include "fuzz/fuzz_support.h"
#include "common/call_state.h"
#include "common/text.h"
#include "config/config.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::vector<std::string> parts = fuzz_parts(data, size, 3);
    fuzz_begin();
    fuzz_write("TWK_CONF.SYS", parts[0]);
    uint8_t flags = parts[2].empty() ? 0 : uint8_t(parts[2][0]);
    fuzz_set_keys(std::string(4, '\r'));
    fuzz_run([&] {
        call.sharing_enabled = flags & 1;
        if (flags & 2) {
            call.auto_points = 0;
            call.Point = 7;
        }
        call.caller_baud = 9600;
        call.current_port = 0;
        std::string name = parts[1].substr(0, 35);
        if (name.empty()) name = "JOHN SMITH";
        str_copy(call.first_name, sizeof call.first_name, name.c_str());
        str_copy(call.caller_name, sizeof call.caller_name, name.c_str());
        load_caller_record();
        call.caller.read_total += 3;
        call.caller.out_count++;
        store_caller_record();
    });
    return 0;
}
