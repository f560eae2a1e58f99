// Blue Wave reply packets as a caller uploads them, through the reader the
// reply import uses: ID.UPL (or ID.UPI and ID.NET), the login name, every
// record's fields and text file name, the texts taken out by name, the
// area found by echo tag, each text turned into Hudson lines, and the area
// changes of ID.OLC (or ID.PDQ) handed over as commands.  UNPACK is played
// in-process: it hands over the members the input holds.  The .OLC and
// .PDQ parts also go through the area-change parser on their own, whatever
// the lists make of the packet.
// Input: ID.UPL, ID.UPI, ID.NET, ID.OLC, ID.PDQ and the text every other
// member gets, split by the separator; an empty part is a member the
// archive lacks.
#include "fuzz/fuzz_support.h"
#include "bluewave/bluewave.h"
#include "common/call_state.h"
#include "common/text.h"
#include "msgbase/hudson.h"
#include "msgbase/msgbase.h"
#include "offline/reply.h"
#include "platform/dos.h"
#include <cstdio>
#include <cstring>
#include <strings.h>

namespace {

enum : int { TEXT_PART = 5, PARTS = 6 };
std::vector<std::string> parts;

// UNPACK ARCHIVE MEMBER DIR LIMIT [MEMBER...]: each member into DIR, or 1
// when the input lacks one.
int unpack(const char *program, const char *const *words, int nwords) {
    if (strcasecmp(program, "UNPACK") != 0 || nwords < 4) return -1;
    static const char *const lists[] = {"NIGHTOWL.UPL", "NIGHTOWL.UPI", "NIGHTOWL.NET", "NIGHTOWL.OLC",
                                        "NIGHTOWL.PDQ"};
    for (int i = 1; i < nwords; i++) {
        if (i == 2 || i == 3) continue;             // DIR and LIMIT
        const std::string *bytes = &parts[TEXT_PART];
        for (int l = 0; l < TEXT_PART; l++)
            if (strcasecmp(words[i], lists[l]) == 0) bytes = &parts[size_t(l)];
        if (bytes->empty()) return 1;
        std::string path = std::string(words[2]) + "/" + words[i];
        FILE *f = fopen(path.c_str(), "wb");
        if (!f) return 6;
        fwrite(bytes->data(), 1, bytes->size(), f);
        fclose(f);
    }
    return 0;
}

void set_areas() {
    static const char *const tags[] = {"", "GENERAL", "ECHO_ONE", "A_TAG_LONGER_THAN_TWENTY", "NETMAIL"};
    for (int a = 1; a <= 4; a++) {
        str_copy(call.area_table[a].short_name, sizeof call.area_table[a].short_name, tags[a]);
        str_copy(call.area_table[a].tag, sizeof call.area_table[a].tag, tags[a]);
    }
    put_le16(call.config_bbs + CFG_NETMAIL_AREA, 4);
    call.privileged = 1;
    str_copy(call.caller_name, sizeof call.caller_name, "JOHN SMITH");
    str_copy(call.qwk_id, sizeof call.qwk_id, "NIGHTOWL");
    call.BlueWave = 1;
}

// The parser alone: every area off comes first and once, a file that does
// not hold together gives one change alone, a tag fits its field, and the
// changes end.
void check_changes(const std::string &bytes, int form) {
    bw_changes c;
    bw_changes_begin(&c, reinterpret_cast<const uint8_t *>(bytes.data()), uint32_t(bytes.size()), form);
    bw_area_change a;
    size_t n = 0;
    bool bad = false;
    while (bw_changes_next(&c, &a)) {
        if (n > bytes.size() || bad || (a.op == BW_ALL_OFF) != (n == 0 && a.op != BW_CHANGES_BAD) ||
            (a.op == BW_CHANGES_BAD && n != 0) || strnlen(a.echotag, sizeof a.echotag) > 20)
            __builtin_trap();
        bad = a.op == BW_CHANGES_BAD;
        n++;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    parts = fuzz_parts(data, size, PARTS);
    check_changes(parts[3], BW_CHANGES_OLC);
    check_changes(parts[4], BW_CHANGES_PDQ);
    fuzz_begin();
    fuzz_mkdir("TWK");
    dos_set_spawn_hook(unpack);
    fuzz_run([] {
        set_areas();
        int count = 0;
        const char *why = nullptr;
        if (bluewave_reply_reader.open("NIGHTOWL.NEW", &count, &why) != REPLY_OPENED) return;
        static uint8_t text[POST_TEXT_MAX];
        reply_record r;
        int seen = 0;
        while (bluewave_reply_reader.next(&r)) {
            if (r.is_command) {
                const group_command &g = r.command;
                if ((g.op != GROUP_DROP_ALL && g.op != GROUP_ADD && g.op != GROUP_BAD) || g.area > 200) __builtin_trap();
                continue;
            }
            seen++;
            if (r.area > 200 || strlen(r.to) > 35 || strlen(r.subject) > 72 || !r.text) __builtin_trap();
            int32_t n = r.to_hudson(r.text, r.text_len, text, sizeof text);
            if (n > 0 && (text[n - 1] != '\r' || memchr(text, 0, size_t(n)) || memchr(text, '\n', size_t(n))))
                __builtin_trap();
        }
        if (seen != count) __builtin_trap();
        bluewave_reply_reader.close();
    });
    return 0;
}
