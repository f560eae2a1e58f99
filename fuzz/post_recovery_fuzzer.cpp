// The poster finishing or undoing a batch that was cut off, against any
// base the BBS may have left: the journal describes a batch made of the
// base's own last headers (so that the recovery finds them), as the plan
// bytes choose: how many of them, how many more it meant to write, its
// state, its text sums and sizes before, and MSGINFO.BBS as it was.  Once
// post_begin says the base is whole, a post goes through it and the base
// stays whole.
// Input: MSGHDR.BBS, MSGTXT.BBS, MSGIDX.BBS, MSGTOIDX.BBS, MSGINFO.BBS, the
// plan and TWK_REPL.SYS, separated.
#include "fuzz/fuzz_support.h"
#include "msgbase/msgbase.h"
#include "msgbase/post_journal.h"
#include "common/bytes.h"
#include "common/text.h"
#include <algorithm>
#include <cstring>

namespace {

struct plan {
    const std::string &bytes;
    uint8_t at(size_t i) const { return i < bytes.size() ? uint8_t(bytes[i]) : 0; }
    uint32_t shift(size_t i, uint32_t size, uint32_t max) const {   // a size moved by the plan, within the file
        int v = int8_t(at(i)) % 4;
        int64_t moved = int64_t(size) + v * int64_t(max);
        return moved < 0 ? 0 : uint32_t(moved);
    }
};

uint32_t text_sum(const std::string &txt, const uint8_t *h) {
    uint32_t from = uint32_t(get_le16(h + MH_FIRST_BLOCK)) * TEXT_BLOCK_SIZE;
    uint32_t n = uint32_t(get_le16(h + MH_BLOCK_COUNT)) * TEXT_BLOCK_SIZE;
    if (from > txt.size() || n > txt.size() - from) return 0;
    return byte_sum(reinterpret_cast<const uint8_t *>(txt.data()) + from, n);
}

// The journal of a batch whose first entries are the base's last headers
// and whose others follow them as a batch would have numbered and placed them.
void store_batch_journal(const std::vector<std::string> &parts) {
    const std::string &hdr = parts[0], &txt = parts[1], &info = parts[4], &companion = parts[6];
    plan p{parts[5]};
    uint32_t headers = uint32_t(hdr.size() / HEADER_SIZE);
    uint32_t present = std::min<uint32_t>(headers, p.at(0) % 6);
    uint32_t count = std::max<uint32_t>(1, present + p.at(1) % 3);
    uint32_t cs = p.at(2) % 2 ? 16 : 0;
    static uint8_t j[JOURNAL_MAX];
    uint32_t size = journal_size(count, cs);
    memset(j, 0, size);
    memcpy(j + JN_MAGIC, JOURNAL_MAGIC, JN_MAGIC_SIZE);
    j[JN_STATE] = p.at(3) % 2 ? JS_GIVEN_UP : JS_UNDER_WAY;
    put_le16(j + JN_COUNT, uint16_t(count));
    put_le16(j + JN_COMPANION_SIZE, uint16_t(cs));
    if (cs) str_copy(reinterpret_cast<char *>(j + JN_COMPANION), JN_COMPANION_FIELD, "TWK_REPL.SYS");
    uint32_t first = headers - present;
    uint8_t last[HEADER_SIZE] = {};
    for (uint32_t k = 0; k < count; k++) {
        uint8_t *e = j + JN_ENTRIES + k * journal_entry_size(cs);
        if (k < present) {
            memcpy(e + JE_HEADER, hdr.data() + (first + k) * HEADER_SIZE, HEADER_SIZE);
        } else {
            memcpy(e + JE_HEADER, last, HEADER_SIZE);
            put_le16(e + MH_NUMBER, uint16_t(get_le16(last + MH_NUMBER) + 1));
            put_le16(e + MH_FIRST_BLOCK, uint16_t(get_le16(last + MH_FIRST_BLOCK) + get_le16(last + MH_BLOCK_COUNT)));
        }
        memcpy(last, e + JE_HEADER, HEADER_SIZE);
        put_le32(e + JE_TEXT_SUM, text_sum(txt, e + JE_HEADER) + (p.at(4) >> (k % 8) & 1));
        for (uint32_t i = 0; i < cs; i++) e[JE_COMPANION + i] = p.at(8 + i) ^ uint8_t(k);
    }
    const uint8_t *h0 = j + JN_ENTRIES + JE_HEADER;
    put_le32(j + JN_BEFORE + 4 * PF_HDR, p.shift(5, first * HEADER_SIZE, HEADER_SIZE));
    put_le32(j + JN_BEFORE + 4 * PF_TXT, p.shift(6, uint32_t(get_le16(h0 + MH_FIRST_BLOCK)) * TEXT_BLOCK_SIZE, TEXT_BLOCK_SIZE));
    put_le32(j + JN_BEFORE + 4 * PF_IDX, p.shift(7, first * IDX_RECORD_SIZE, IDX_RECORD_SIZE));
    put_le32(j + JN_BEFORE + 4 * PF_TOIDX, p.shift(7, first * TOIDX_RECORD_SIZE, TOIDX_RECORD_SIZE));
    uint32_t comp_size = uint32_t(companion.size());
    put_le32(j + JN_BEFORE + 4 * PF_COMPANION, comp_size - std::min(comp_size, present * cs));
    memcpy(j + JN_INFO, info.data(), std::min<size_t>(info.size(), INFO_SIZE));
    store_journal(j, size);
}

// One reply with a guard-like record.
post_status post_one(post_session *s) {
    static const uint8_t text[] = "A reply.\r";
    new_message m = {};
    m.area = 1;
    str_copy(m.to, sizeof m.to, "All");
    str_copy(m.from, sizeof m.from, "JOHN SMITH");
    m.text = text;
    m.text_len = sizeof text - 1;
    uint8_t record[16] = {0x5A, 0xA5};
    post_companion c = {"TWK_REPL.SYS", record, sizeof record, 8, 0, 8};
    return post_message(s, m, &c);
}

// Mostly the files in whole records (MSGINFO.BBS whole), so that the
// recovery gets past its first checks; the plan's top bit leaves them as
// they came.
void whole_records(std::vector<std::string> &parts) {
    if (plan{parts[5]}.at(3) & 0x80) return;
    const size_t sizes[] = {HEADER_SIZE, TEXT_BLOCK_SIZE, IDX_RECORD_SIZE, TOIDX_RECORD_SIZE};
    for (int i = 0; i < 4; i++) parts[size_t(i)].resize(parts[size_t(i)].size() / sizes[i] * sizes[i]);
    parts[4].resize(INFO_SIZE);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::vector<std::string> parts = fuzz_parts(data, size, 7);
    whole_records(parts);
    fuzz_begin();
    fuzz_write_files(parts, {"MSGHDR.BBS", "MSGTXT.BBS", "MSGIDX.BBS", "MSGTOIDX.BBS", "MSGINFO.BBS"});
    fuzz_write("TWK_REPL.SYS", parts[6]);
    fuzz_run([&] {
        store_batch_journal(parts);
        post_session s;
        if (post_begin(&s) != POST_OK) return;
        post_one(&s);
        post_end(&s);
        if (post_begin(&s) != POST_OK) __builtin_trap();     // the base it found whole was left whole
        post_end(&s);
    });
    return 0;
}
