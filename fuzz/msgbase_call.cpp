// The message-base pass shared by the msgbase and msgtoidx targets.
#include "fuzz/msgbase_call.h"
#include "fuzz/fuzz_support.h"
#include "common/bytes.h"
#include "common/call_state.h"
#include "common/text.h"
#include "door/door.h"
#include "msgbase/hudson.h"
#include "msgbase/msgbase.h"
#include "offline/offline.h"
#include "qwk/qwk.h"

// Writes the three message files, fills the shared call from the state bytes, then runs the
// message pass on them from header range to received marks. The state may be any length: a field
// whose bytes are cut off falls back to a default. So word_at wants both bytes before it joins
// them low byte first, as E3 03 gives 995.
static uint16_t word_at(const std::string &s, size_t at, uint16_t otherwise) {
    if (s.size() < at + 2) return otherwise;
    return uint16_t(uint8_t(s[at]) | uint8_t(s[at + 1]) << 8);
}

static void set_call(const std::string &state) {
    uint8_t flags = state.empty() ? 0 : uint8_t(state[0]);
    call.record_pos = flags & 1 ? 76 : -1;
    call.privileged = (flags & 2) != 0;
    call.fast_listing = (flags & 4) != 0;
    call.NoBuff = (flags & 8) != 0;
    // Without flag 16 nothing is copied here; the id's first character later decides whether the
    // QWK writer is added.
    if (flags & 16) str_copy(call.qwk_id, sizeof call.qwk_id, "FUZZ");
    call.caller_baud = 9600;
    call.current_port = 0;
    str_copy(call.caller_name, sizeof call.caller_name, "JOHN SMITH");
    put_le16(call.user_record + UR_LAST_READ, word_at(state, 1, 0));
    call.message_limit = word_at(state, 3, 995);
    // Byte 5 counts once the state has six bytes, even when it is 0; a shorter state gives area 5.
    put_le16(call.config_bbs + CFG_NETMAIL_AREA, state.size() > 5 ? uint8_t(state[5]) : 5);
    for (int k = 1; k < AREA_COUNT; k++) {
        area_entry &a = call.area_table[k];
        str_format(a.short_name, sizeof a.short_name, "Area %d", k);
        str_format(a.tag, sizeof a.tag, "AREA_%d", k);
        a.default_group = 1;
    }
    call.start_prompt_skipped = 1;
    call.bat_file = ds_open("BAT1MAIL.VLT", "wb");
    call.idx_file = ds_open("MAIL1IDX.VLT", "wb");
    call.summary_file = ds_open("SUMMARY1.VLT", "wt");
    call.msgtxt_file = ds_open("MSGTXT.BBS", "rb");
    // r+b needs an existing file and does not truncate it, so the input index must be on disk
    // before this runs.
    call.msgtoidx_file = ds_open("MSGTOIDX.BBS", "r+b");
}

void fuzz_message_base_call(const std::string &msghdr, const std::string &msgtxt,
                            const std::string &msgtoidx, const std::string &state) {
    fuzz_begin();
    fuzz_write_files({msghdr, msgtxt, msgtoidx}, {"MSGHDR.BBS", "MSGTXT.BBS", "MSGTOIDX.BBS"});
    fuzz_set_keys(std::string(8, '\r'));
    fuzz_run([&] {
        set_call(state);
        // Must follow set_call, which sets the id tested here.
        if (call.qwk_id[0]) offline_add_writer(&qwk_packet_writer);
        read_message_range();
        compute_80_percent_mark();
        compute_default_start();
        write_bundle_header();
        header_scan();
        offline_begin_pack();   // the QWK packet with flag 16 only
        select_messages();
        deliver_marks();        // the marks go into the fuzzed base as after a download
        offline_end_pack();
    });
}
