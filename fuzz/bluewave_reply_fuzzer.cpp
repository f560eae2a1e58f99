// Blue Wave reply packets as a caller uploads them, through the reader the
// reply import uses: ID.UPL (or ID.UPI and ID.NET), the login name, every
// record's fields and text file name, the texts taken out by name, the
// area found by echo tag, and each text turned into Hudson lines.  UNPACK
// is played in-process: it hands over the members the input holds.
// Input: ID.UPL, ID.UPI, ID.NET and the text every other member gets, split
// by the separator; an empty part is a member the archive lacks.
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

std::vector<std::string> parts;

// UNPACK ARCHIVE MEMBER DIR LIMIT [MEMBER...]: each member into DIR, or 1
// when the input lacks one.
int unpack(const char *program, const char *const *words, int nwords) {
    if (strcasecmp(program, "UNPACK") != 0 || nwords < 4) return -1;
    static const char *const lists[] = {"NIGHTOWL.UPL", "NIGHTOWL.UPI", "NIGHTOWL.NET"};
    for (int i = 1; i < nwords; i++) {
        if (i == 2 || i == 3) continue;             // DIR and LIMIT
        const std::string *bytes = &parts[3];
        for (int l = 0; l < 3; l++)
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    parts = fuzz_parts(data, size, 4);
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
