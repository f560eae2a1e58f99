// The Hudson message base: MSGHDR.BBS headers, MSGTXT.BBS text blocks, the
// MSGTOIDX.BBS to-name index, the MSGIDX.BBS number index and the
// MSGINFO.BBS totals, encoded field by field.
#include "tools/bbs_writer.h"
#include "tools/bbs_layout.h"

using namespace bbs_layout;

namespace {

// The three flags are independent, so a message can be deleted, private and received at once.
uint8_t attributes_of(const bbs_message &m) {
    uint8_t a = 0;
    if (m.deleted) a |= ATTR_DELETED;
    if (m.is_private) a |= ATTR_PRIVATE;
    if (m.received) a |= ATTR_RECEIVED;
    return a;
}

// Appends the text as 256-byte blocks; returns the number of blocks.
size_t append_blocks(std::string &texts, const std::string &text) {
    size_t blocks = 0;
    // Empty text makes no block. A text one byte longer than TXT_TEXT_LEN makes two, the second
    // with a used count of 1.
    for (size_t at = 0; at < text.size(); at += TXT_TEXT_LEN, blocks++) {
        size_t n = std::min<size_t>(TXT_TEXT_LEN, text.size() - at);
        // Each block has the full TXT_BLOCK size and a zero tail, however little text it holds.
        // bbs_encode_base relies on this when it divides the length of texts to get a block
        // number.
        std::string block(TXT_BLOCK, '\0');
        block[TXT_USED] = char(n);
        block.replace(TXT_TEXT, n, text, at, n);
        texts += block;
    }
    return blocks;
}

std::string index_record(const bbs_message &m) {
    std::string rec(TOIDX_SIZE, '\0');
    // One byte of the record is kept for the string's length, hence the limit of TOIDX_SIZE - 1.
    // An index_name, even an empty one, takes the place of the to-name and leaves the header as it
    // is.
    put_pascal(rec, 0, m.index_name ? *m.index_name : m.to, TOIDX_SIZE - 1);
    return rec;
}

std::string msgidx_record(const bbs_message &m) {
    std::string rec(IDX_SIZE, '\0');
    put16(rec, IDX_NUMBER, m.number);
    rec[IDX_BOARD] = char(uint8_t(m.area));
    return rec;
}

std::string encode_info(const std::vector<bbs_message> &messages) {
    std::string info(INFO_SIZE, '\0');
    uint16_t total = 0;
    for (const bbs_message &m : messages) {
        if (m.deleted) continue;
        // Low and high come from the first and last active messages in list order, not from a
        // comparison, so they are right only for rising numbers. Messages 5, 6 (deleted) and 9
        // give low 5, high 9 and total 2.
        if (total == 0) put16(info, INFO_LOW, m.number);
        put16(info, INFO_HIGH, m.number);
        total++;
        // A message with an area outside 1..200 still counts in the total but has no counter of
        // its own. Area 3 uses the word at INFO_BOARD + 4.
        if (m.area >= 1 && m.area <= 200) {
            size_t at = INFO_BOARD + 2 * size_t(m.area - 1);
            put16(info, at, uint16_t(get16(reinterpret_cast<const uint8_t *>(info.data() + at)) + 1));
        }
    }
    put16(info, INFO_TOTAL, total);
    return info;
}

}  // namespace

void bbs_number_messages(std::vector<bbs_message> &messages) {
    uint16_t last = 0;
    for (bbs_message &m : messages) {
        // Explicit numbers are kept and restart the count: 0, 10, 0 becomes 1, 10, 11.
        if (m.number == 0)
            m.number = uint16_t(last + 1);
        last = m.number;
    }
}

std::string bbs_encode_header(const bbs_message &m, uint16_t first_block, uint16_t block_count) {
    std::string h(HDR_SIZE, '\0');
    put16(h, HDR_NUMBER, m.number);
    put16(h, HDR_REPLY_TO, m.reply_to);
    put16(h, HDR_TIMES_READ, m.times_read);
    put16(h, HDR_FIRST_BLOCK, first_block);
    put16(h, HDR_BLOCK_COUNT, block_count);
    put16(h, HDR_ORIG_NET, uint16_t(m.net));
    put16(h, HDR_ORIG_NODE, uint16_t(m.node));
    h[HDR_ORIG_ZONE] = char(m.zone);
    h[HDR_ATTR] = char(attributes_of(m));
    h[HDR_AREA] = char(uint8_t(m.area));
    put_pascal(h, HDR_TIME, m.time, HDR_TIME_LEN);
    put_pascal(h, HDR_DATE, m.date, HDR_DATE_LEN);
    put_pascal(h, HDR_TO, m.to, HDR_NAME_LEN);
    put_pascal(h, HDR_FROM, m.from, HDR_NAME_LEN);
    put_pascal(h, HDR_SUBJECT, m.subject, HDR_SUBJECT_LEN);
    // Must follow put_pascal, which sets the real length. Only the length byte changes; the
    // characters of the name stay.
    if (m.to_length_byte >= 0)
        h[HDR_TO] = char(uint8_t(m.to_length_byte));
    return h;
}

bool bbs_encode_base(const bbs_description &d, bbs_base_bytes *out, std::string *error) {
    // Numbering works on a copy, since the description is const and keeps its zeros.
    std::vector<bbs_message> messages = d.messages;
    bbs_number_messages(messages);
    out->headers.reserve(messages.size() * HDR_SIZE);
    out->index.reserve(messages.size() * TOIDX_SIZE);
    // A limit above the number of messages adds no records, because the loop below ends with the
    // messages.
    size_t toidx_limit = d.toidx_records < 0 ? messages.size() : size_t(d.toidx_records);
    for (size_t i = 0; i < messages.size(); i++) {
        const bbs_message &m = messages[i];
        // The block number comes from what is already in out->texts, so out must be empty at the
        // start. After messages of 2 and 1 blocks the third starts at block 3.
        size_t first = out->texts.size() / TXT_BLOCK;
        size_t count = append_blocks(out->texts, m.text);
        // Block numbers are stored in 16 bits, so the last usable block is 65535. On failure out
        // is left partly filled.
        if (first + count > 0x10000) {
            if (error)
                *error = "message text exceeds 65536 blocks of MSGTXT.BBS";
            return false;
        }
        uint16_t fb = uint16_t(m.first_block >= 0 ? m.first_block : int(first));
        uint16_t bc = uint16_t(m.block_count >= 0 ? m.block_count : int(count));
        out->headers += bbs_encode_header(m, fb, bc);
        if (i < toidx_limit)
            out->index += index_record(m);
        out->msgidx += msgidx_record(m);
    }
    out->info = encode_info(messages);
    // The min stops the subtraction from wrapping; a cut larger than the file leaves it empty.
    out->headers.resize(out->headers.size() - std::min(d.msghdr_cut, out->headers.size()));
    return true;
}
