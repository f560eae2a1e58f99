// The reply import's posting path, from an uploaded QWK reply packet to the
// base: the QWK reader, each reply's checks (the area open to the caller,
// netmail, length, damage), the reference looked up with its MSGID, the
// duplicate guard, an echo reply's MSGID, REPLY, tear and origin lines,
// the poster's batches, and the words for the caller and the log.  Against
// a scratch base from the host-BBS writer, written anew for each input;
// afterwards the base must hold together.  UNPACK is the in-process
// stand-in, which takes the upload for ID.MSG itself (or refuses it).
// Input: ID.MSG, the plan, XORIGIN.VLT, TWK_REPL.SYS, TWK_MSID.SYS,
// separated.  The plan: byte 0 UNPACK's answer (0 and 1, or 3 to 12 the
// refusals and beyond), byte 1 the upload's name, byte 2 bit 0 XORIGIN.VLT
// there, bit 1 a BBS name of 75 characters, bit 2 the packet uploaded a
// second time, bit 3 this node's DSZ log naming the upload, bit 4 the
// Netmail setting; byte 3 the caller's level, byte 4 his flags of set 2.
#include "fuzz/fixed_base.h"
#include "fuzz/fuzz_support.h"
#include "bundle/bundle.h"
#include "comm/comm.h"
#include "common/call_state.h"
#include "common/text.h"
#include "msgbase/hudson.h"
#include "msgbase/msgbase.h"
#include "offline/reply.h"
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <vector>

namespace {

struct board_files {
    std::vector<std::pair<const char *, std::string>> files;
};
const size_t board_messages = 30;

const board_files &board() {
    static const board_files b = [] {
        bbs_description d = fuzz_reply_board();
        bbs_base_bytes base;
        std::string error;
        if (!bbs_encode_base(d, &base, &error)) abort();
        board_files f;
        f.files = {{"MSGHDR.BBS", base.headers}, {"MSGTXT.BBS", base.texts},   {"MSGTOIDX.BBS", base.index},
                   {"MSGIDX.BBS", base.msgidx},  {"MSGINFO.BBS", base.info},   {"CONFIG.BBS", bbs_encode_config(d)},
                   {"AREAS.BBS", bbs_encode_areas_bbs(d)}, {"LASTREAD.BBS", bbs_encode_lastread(d)},
                   {"SYSTEM.LOG", ""}};
        return f;
    }();
    return b;
}

uint8_t at(const std::string &s, size_t i) { return i < s.size() ? uint8_t(s[i]) : 0; }

const char *const upload_names[] = {"FUZZ.REP", "FUZZ.I00", "OTHER.REP", "FUZZ.TXT"};

void set_call(const std::string &plan) {
    str_copy(call.caller_name, sizeof call.caller_name, "JOHN SMITH");
    str_copy(call.qwk_id, sizeof call.qwk_id, "FUZZ");
    str_copy(call.bbs_name, sizeof call.bbs_name,
             at(plan, 2) & 2 ? "The Night Owl Bulletin Board System and Message Archive of the North Coast"
                             : "Fuzz Owl BBS");
    call.node_char = '1';
    call.caller_baud = 9600;
    call.current_port = 0;
    call.security_level = at(plan, 3);
    call.Netmail = at(plan, 2) & 16 ? 1 : 0;
    call.user_record[UR_FLAGS + 1] = at(plan, 4);
    fill_month_names();
    open_system_log();
    load_area_table();
    security_pass();
}

void import_once(const char *name, bool named_by_dsz) {
    static twk_listing before, received;
    before.count = 0;
    received.count = 0;
    received.cut_short = false;
    if (named_by_dsz) {
        fuzz_write("TWKDSZ1.LOG", std::string("Z 1000 9600 bps 960 cps 0 errors 0 1024 ") + name + " -1\r\n");
        read_dsz_log("TWKDSZ1.LOG", &received);
    }
    import_reply_packets(before, named_by_dsz ? &received : nullptr);
}

// The replies in the base: only in areas open to him, under his name; an
// echo reply begins with its MSGID line and ends with one tear line and an
// origin line of at most 79 columns; a netmail (area 4) begins with its
// MSGID line, a REPLY line perhaps, then its INTL line; a local one has
// none of them.
void check_posted(const std::string &dir, const std::string &plan) {
    std::vector<bbs_header> h = bbs_read_headers(dir);
    for (size_t i = board_messages; i < h.size(); i++) {
        bool open = h[i].area == 1 || h[i].area == 2 || (h[i].area == 3 && at(plan, 3) >= 200) ||
                    (h[i].area == 4 && (at(plan, 2) & 16)) || (h[i].area == 5 && (at(plan, 4) & 0x04));
        if (!open || h[i].from != "JOHN SMITH") __builtin_trap();
        std::string t = bbs_read_text(dir, h[i]);
        bool echo = h[i].area == 2 || h[i].area == 3 || h[i].area == 5, netmail = h[i].area == 4;
        // The origin line is the text's last line (its text may hold " * Origin: " too).
        size_t origin = t.size() >= 2 ? t.rfind('\r', t.size() - 2) : std::string::npos;
        origin = origin == std::string::npos ? 0 : origin + 1;
        if ((echo || netmail) != (t.rfind("\x01MSGID: 2:250/7 ", 0) == 0)) __builtin_trap();
        if (netmail) {
            size_t line = t.find('\r') + 1;
            if (t.compare(line, 8, "\x01REPLY: ") == 0) line = t.find('\r', line) + 1;
            if (t.compare(line, 6, "\x01INTL ") != 0) __builtin_trap();
        }
        if (!echo) continue;
        if (t.compare(origin, 11, " * Origin: ") != 0 || origin < 2 || t.back() != '\r' || t.size() - origin - 1 > 79)
            __builtin_trap();
        size_t tear = t.rfind('\r', origin - 2);
        tear = tear == std::string::npos ? 0 : tear + 1;
        if (t.compare(tear, 3, "---") != 0 || (t[tear + 3] != ' ' && t[tear + 3] != '\r')) __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::vector<std::string> parts = fuzz_parts(data, size, 5);
    const std::string &plan = parts[1];
    fuzz_begin();
    for (const auto &[name, bytes] : board().files) fuzz_write(name, bytes);
    fuzz_mkdir("TWK");
    const char *upload = upload_names[at(plan, 1) % 4];
    fuzz_write(std::string("TWK/") + upload, parts[0]);
    if (at(plan, 2) & 1) fuzz_write("XORIGIN.VLT", parts[2]);
    if (!parts[3].empty()) fuzz_write("TWK_REPL.SYS", parts[3]);
    if (!parts[4].empty()) fuzz_write("TWK_MSID.SYS", parts[4]);
    fuzz_fake_programs(0, at(plan, 0) % 14 == 2 ? 0 : at(plan, 0) % 14);
    fuzz_run([&] {
        set_call(plan);
        import_once(upload, at(plan, 2) & 8);
        if (at(plan, 2) & 4) {
            fuzz_write("TWK/AGAIN.REP", parts[0]);
            import_once("AGAIN.REP", at(plan, 2) & 8);
        }
        close_system_log();
    });
    char here[4096];
    if (!getcwd(here, sizeof here) || !bbs_base_faults(here).empty()) __builtin_trap();
    check_posted(here, plan);
    return 0;
}
