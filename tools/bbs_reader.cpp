// The reader side: decodes what the door wrote back into the base, the user
// file, LASTREAD.BBS and the exit information.  Short files read as zeros.
#include "tools/bbs_writer.h"
#include "tools/bbs_layout.h"
#include <fstream>
#include <sstream>

using namespace bbs_layout;

namespace {

// Each read loads a whole file into a string and cuts fixed-size records out of it at the
// bbs_layout offsets. Nothing is cached between calls, so a result shows the file as it stands at
// that moment. Most readers go through read_or_empty and slice, which turn a missing or short file
// into empty lists or zero words; bbs_read_user_record instead reports failure, so its caller can
// tell an absent record from a blank one.
std::string pascal(const uint8_t *field, size_t max) {
    size_t n = field[0] < max ? field[0] : max;
    return std::string(reinterpret_cast<const char *>(field + 1), n);
}

std::string read_or_empty(const std::string &path) {
    std::string bytes;
    bbs_read_file(path, &bytes);
    return bytes;
}

// n bytes at offset, zero-filled where the file is short.
std::string slice(const std::string &bytes, size_t at, size_t n) {
    std::string out(n, '\0');
    // Past the end nothing is copied, and the subtraction below would wrap. With 5 bytes, at 4 and
    // n 2, one byte is copied and the second stays zero.
    if (at < bytes.size())
        out.replace(0, std::min(n, bytes.size() - at), bytes, at, n);
    return out;
}

uint16_t word_at(const std::string &bytes, size_t at) {
    std::string w = slice(bytes, at, 2);
    return get16(reinterpret_cast<const uint8_t *>(w.data()));
}

}  // namespace

bool bbs_read_file(const std::string &path, std::string *bytes) {
    std::ifstream f(path, std::ios::binary);
    if (!f)
        return false;
    std::ostringstream s;
    // Inserting an empty file's buffer sets the fail bit on s, not on f, so an empty file still
    // gives true and an empty string.
    s << f.rdbuf();
    *bytes = s.str();
    return true;
}

// Reads at fixed offsets without a bounds check: p must point at HDR_SIZE readable bytes.
bbs_header bbs_decode_header(const uint8_t *p) {
    bbs_header h;
    h.number = get16(p + HDR_NUMBER);
    h.reply_to = get16(p + HDR_REPLY_TO);
    h.times_read = get16(p + HDR_TIMES_READ);
    h.first_block = get16(p + HDR_FIRST_BLOCK);
    h.block_count = get16(p + HDR_BLOCK_COUNT);
    h.net = int16_t(get16(p + HDR_ORIG_NET));
    h.node = int16_t(get16(p + HDR_ORIG_NODE));
    h.zone = p[HDR_ORIG_ZONE];
    h.attr = p[HDR_ATTR];
    h.area = p[HDR_AREA];
    h.time = pascal(p + HDR_TIME, HDR_TIME_LEN);
    h.date = pascal(p + HDR_DATE, HDR_DATE_LEN);
    h.to = pascal(p + HDR_TO, HDR_NAME_LEN);
    h.from = pascal(p + HDR_FROM, HDR_NAME_LEN);
    h.subject = pascal(p + HDR_SUBJECT, HDR_SUBJECT_LEN);
    return h;
}

std::vector<bbs_header> bbs_read_headers(const std::string &dir) {
    std::string bytes = read_or_empty(dir + "/MSGHDR.BBS");
    std::vector<bbs_header> out;
    // A torn last record is skipped: 400 bytes give two headers, and the 26 bytes left over are
    // ignored.
    for (size_t at = 0; at + HDR_SIZE <= bytes.size(); at += HDR_SIZE)
        out.push_back(bbs_decode_header(reinterpret_cast<const uint8_t *>(bytes.data() + at)));
    return out;
}

std::string bbs_read_text(const std::string &dir, const bbs_header &h) {
    std::string bytes = read_or_empty(dir + "/MSGTXT.BBS");
    std::string text;
    // The sum is not cut to 16 bits: first block 65530 with 10 blocks ends at 65540 rather than
    // wrapping to 4.
    for (size_t b = h.first_block; b < size_t(h.first_block) + h.block_count; b++) {
        // A block must be wholly in the file to count; at the first that is not, the text gathered
        // so far is returned.
        if ((b + 1) * TXT_BLOCK > bytes.size())
            break;
        // Without the uint8_t cast a count such as 200 could turn negative where char is signed,
        // and the limit would then make it 255.
        size_t used = std::min<size_t>(uint8_t(bytes[b * TXT_BLOCK + TXT_USED]), TXT_TEXT_LEN);
        text.append(bytes, b * TXT_BLOCK + TXT_TEXT, used);
    }
    return text;
}

std::vector<std::string> bbs_read_index(const std::string &dir) {
    std::string bytes = read_or_empty(dir + "/MSGTOIDX.BBS");
    std::vector<std::string> out;
    for (size_t at = 0; at + TOIDX_SIZE <= bytes.size(); at += TOIDX_SIZE)
        out.push_back(bytes.substr(at, TOIDX_SIZE));
    return out;
}

std::string bbs_index_name(const std::string &record) {
    std::string r = slice(record, 0, TOIDX_SIZE);
    return pascal(reinterpret_cast<const uint8_t *>(r.data()), TOIDX_SIZE - 1);
}

std::array<uint16_t, 200> bbs_read_lastread(const std::string &dir, int user_record) {
    std::string bytes = read_or_empty(dir + "/LASTREAD.BBS");
    std::array<uint16_t, 200> words{};
    // User record 2, area 5 (k = 4) is read at 2 * 400 + 2 * 4 = 808.
    for (int k = 0; k < LASTREAD_AREAS; k++)
        words[size_t(k)] = word_at(bytes, size_t(user_record) * LASTREAD_SIZE + 2 * size_t(k));
    return words;
}

bool bbs_read_user_record(const std::string &dir, int user_record, std::string *record) {
    std::string bytes;
    size_t at = size_t(user_record) * USER_SIZE;
    // The whole record has to be there; on failure *record keeps its old value.
    if (user_record < 0 || !bbs_read_file(dir + "/USERS.BBS", &bytes) || bytes.size() < at + USER_SIZE)
        return false;
    *record = bytes.substr(at, USER_SIZE);
    return true;
}

std::string bbs_user_record_name(const std::string &record) {
    std::string r = slice(record, 0, USER_SIZE);
    return pascal(reinterpret_cast<const uint8_t *>(r.data()) + USER_NAME, USER_NAME_LEN);
}

uint16_t bbs_read_user_highest(const std::string &dir, int user_record) {
    std::string bytes = read_or_empty(dir + "/USERS.BBS");
    return word_at(bytes, size_t(user_record) * USER_SIZE + USER_HIGHEST_READ);
}

bbs_exit_words bbs_read_exit_words(const std::string &dir, char node) {
    std::string bytes = read_or_empty(dir + "/" + bbs_exitinfo_name(node));
    return {word_at(bytes, EXIT_HIGHEST_READ), word_at(bytes, EXIT_LAST_READ)};
}
