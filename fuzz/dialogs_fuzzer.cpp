// The caller's keys through the defaults screen, the main menu and the
// dialogs it runs (preferences, area selection, reply upload), up to the
// pack preamble.  Input: a state part (byte 0: flags, byte 1: number of
// areas, byte 2: their new-message counts, byte 3: 'D' when a DSZ that
// receives the reply bundle is on PATH) and, after the separator, the keys the caller types.
#include "fuzz/fuzz_support.h"
#include "common/call_state.h"
#include "common/text.h"
#include "config/caller_record.h"
#include "config/config.h"
#include "door/door.h"
#include "msgbase/msgbase.h"

enum : uint8_t {
    S_ANSI = 1, S_SYSOP = 2, S_CONFIGURED = 4, S_LOCAL = 8, S_BRL = 16, S_DEFER = 32,
    S_SAVED_PREFS = 64, S_FAST = 128,
};

static void set_call(const std::string &state) {
    uint8_t flags = state.size() > 0 ? uint8_t(state[0]) : 0;
    int areas = state.size() > 1 ? uint8_t(state[1]) % AREA_COUNT : 5;
    uint8_t news = state.size() > 2 ? uint8_t(state[2]) : 3;
    call.ansi_enabled = flags & S_ANSI;
    call.privileged = (flags & S_SYSOP) != 0;
    call.user_record_number = call.privileged ? 0 : 1;
    call.caller_baud = flags & S_LOCAL ? 0 : 9600;
    call.current_port = flags & S_LOCAL ? LOCAL_PORT : 0;
    call.personality = flags & S_BRL ? PERSONALITY_BRL : PERSONALITY_TWK;
    call.DEFER = (flags & S_DEFER) != 0;
    call.fast_listing = (flags & S_FAST) != 0;
    str_copy(call.caller_name, sizeof call.caller_name, "JOHN SMITH");
    str_copy(call.line12, sizeof call.line12, "60");
    call.security_level = 100;
    call.high_message = 500;
    call.low_message = 1;
    if (flags & S_CONFIGURED) call.caller.area_flags[0] |= SAVED_DEFAULT_MARKER;
    if (flags & S_SAVED_PREFS) call.caller.area_flags[12] |= 0xF000;
    for (int k = 1; k <= areas; k++) {
        area_entry &a = call.area_table[k];
        str_format(a.short_name, sizeof a.short_name, "Area %d", k);
        str_format(a.tag, sizeof a.tag, "AREA_%d", k);
        a.new_count = uint16_t((news * k) % 97);
        a.accessible = 1;
        a.default_group = (k % 3) == 0;
        call.total_new = uint16_t(call.total_new + a.new_count);
    }
    call.available_count = call.total_new;
    call.summary_file = ds_open("SUMMARY1.VLT", "wt");
    // Only inputs that ask for a working DSZ (byte 3 'D') get one; the rest
    // find none.
    if (state.size() > 3 && state[3] == 'D') fuzz_fake_programs(0);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::vector<std::string> parts = fuzz_parts(data, size, 2);
    fuzz_begin();
    fuzz_mkdir("TWK");
    fuzz_set_keys(parts[1]);
    fuzz_run([&] {
        set_call(parts[0]);
        defaults_screen();
        compute_message_limit();
        main_menu();
        pack_preamble();
    });
    return 0;
}
