// QWK packet decoding for tests (see qwk_reader.h).
#include "tools/qwk_reader.h"
#include <cmath>
#include <cstdlib>

namespace {

constexpr size_t BLOCK = 128;

// Drops trailing blanks only; leading blanks and NULs stay. A field of nothing but blanks becomes
// empty.
std::string trimmed(const std::string &s) {
    size_t end = s.find_last_not_of(' ');
    return end == std::string::npos ? std::string() : s.substr(0, end + 1);
}

std::string field(const std::string &rec, size_t at, size_t n) { return trimmed(rec.substr(at, n)); }

uint16_t word(const std::string &rec, size_t at) {
    return uint16_t(uint8_t(rec[at]) | uint8_t(rec[at + 1]) << 8);
}

// Needs a full 128-byte record, as the fixed offsets run up to byte 127. The numbers are kept as
// text, so that a test can see exactly what was written.
qwk_message decode_header(const std::string &rec) {
    qwk_message m;
    m.status = rec[0];
    m.number = field(rec, 1, 7);
    m.date = field(rec, 8, 8);
    m.time = field(rec, 16, 5);
    m.to = field(rec, 21, 25);
    m.from = field(rec, 46, 25);
    m.subject = field(rec, 71, 25);
    m.password = field(rec, 96, 12);
    m.reference = field(rec, 108, 8);
    m.blocks = field(rec, 116, 6);
    m.active = uint8_t(rec[122]);
    m.conference = word(rec, 123);
    m.logical = word(rec, 125);
    m.net_tag = rec[127];
    return m;
}

// QWKE: "To: ", "From: " and "Subject: " lines at the top, then an empty
// line, carry the long forms of the header's fields.
void take_long_fields(qwk_message *m) {
    static const std::pair<const char *, std::string qwk_message::*> keys[] = {
        {"To: ", &qwk_message::long_to}, {"From: ", &qwk_message::long_from},
        {"Subject: ", &qwk_message::long_subject}};
    size_t n = 0;
    // Each pass takes one line that starts with any of the keys, so their order is free and a
    // repeated key keeps its last value. The first line that matches none ends the loop, with n
    // the count of lines taken.
    for (bool found = true; found && n < m->lines.size(); ) {
        found = false;
        for (const auto &k : keys) {
            std::string key = k.first;
            if (m->lines[n].compare(0, key.size(), key) != 0) continue;
            m->*k.second = m->lines[n].substr(key.size());
            found = true;
            n++;
            break;
        }
    }
    // Without an empty line right after them, the matched lines count as ordinary text: a message
    // that merely begins with "To: " keeps its lines, and the values set in the loop are cleared
    // again.
    if (n == 0 || n >= m->lines.size() || !m->lines[n].empty()) {
        m->long_to = m->long_from = m->long_subject = "";
        return;
    }
    // The + 1 takes the separating empty line along. The lines must be copied before the erase
    // removes them.
    m->qwke_lines.assign(m->lines.begin(), m->lines.begin() + long(n) + 1);
    m->lines.erase(m->lines.begin(), m->lines.begin() + long(n) + 1);
}

// Each 0xE3 ends a line, so "a", 0xE3, "b", 0xE3 and padding give two lines and an empty tail. The
// long fields are looked for last because they need the finished lines.
void split_text(const std::string &text, qwk_message *m) {
    size_t from = 0;
    for (size_t at; (at = text.find('\xE3', from)) != std::string::npos; from = at + 1)
        m->lines.push_back(text.substr(from, at - from));
    m->tail = trimmed(text.substr(from));
    take_long_fields(m);
}

}  // namespace

bool qwk_decode_messages(const std::string &bytes, qwk_packet *out, std::string *error) {
    if (bytes.size() < BLOCK || bytes.size() % BLOCK != 0) {
        *error = "MESSAGES.DAT is not a whole run of 128-byte records: " + std::to_string(bytes.size());
        return false;
    }
    out->producer = trimmed(bytes.substr(0, BLOCK));
    size_t records = bytes.size() / BLOCK;
    // Record 0 is the producer's, so messages start at r = 1. r counts from 0 and header_record
    // from 1, which makes the first message's header record 2.
    for (size_t r = 1; r < records;) {
        qwk_message m = decode_header(bytes.substr(r * BLOCK, BLOCK));
        m.header_record = uint32_t(r + 1);
        char *end = nullptr;
        long n = std::strtol(m.blocks.c_str(), &end, 10);
        // The count includes the header itself, so 3 means a header and 256 bytes of text. The
        // empty test is needed because strtol leaves *end at the NUL for an empty string too. A
        // count below 1 would keep r from advancing.
        if (m.blocks.empty() || *end != 0 || n < 1 || size_t(n) > records - r) {
            *error = "record " + std::to_string(r + 1) + ": bad block count '" + m.blocks + "'";
            return false;
        }
        split_text(bytes.substr((r + 1) * BLOCK, (size_t(n) - 1) * BLOCK), &m);
        out->messages.push_back(m);
        r += size_t(n);
    }
    return true;
}

bool qwk_decode_control(const std::string &bytes, qwk_control *out, std::string *error) {
    size_t from = 0;
    for (size_t at; (at = bytes.find("\r\n", from)) != std::string::npos; from = at + 2)
        out->lines.push_back(bytes.substr(from, at - from));
    // Bytes left after the last CR LF mean an unfinished line.
    if (from != bytes.size()) {
        *error = "CONTROL.DAT does not end with CR LF";
        return false;
    }
    const std::vector<std::string> &l = out->lines;
    if (l.size() < 11) {
        *error = "CONTROL.DAT has " + std::to_string(l.size()) + " lines";
        return false;
    }
    out->bbs_name = l[0];
    out->city = l[1];
    out->phone = l[2];
    out->sysop = l[3];
    // With no comma the whole line becomes the serial, since substr takes npos as "to the end",
    // and the packet id stays empty.
    size_t comma = l[4].find(',');
    out->serial = l[4].substr(0, comma);
    out->packet_id = comma == std::string::npos ? "" : l[4].substr(comma + 1);
    out->packet_time = l[5];
    out->caller = l[6];
    out->message_count = std::atoi(l[9].c_str());
    // The line holds the number of conferences less one. A "1" means two conferences, and the file
    // must then have 11 + 2 * 2 + 3 = 18 lines: the fixed ones, a number and a name for each
    // conference, and the three file names.
    int conferences = std::atoi(l[10].c_str()) + 1;
    if (conferences < 0 || l.size() != 11 + 2 * size_t(conferences) + 3) {
        *error = "CONTROL.DAT: " + std::to_string(conferences) + " conferences do not fit " +
                 std::to_string(l.size()) + " lines";
        return false;
    }
    for (int i = 0; i < conferences; i++)
        out->conferences.push_back({std::atoi(l[11 + 2 * i].c_str()), l[12 + 2 * i]});
    out->files.assign(l.end() - 3, l.end());
    return true;
}

// Byte 3 the exponent with bias 129 relative to a mantissa in [0.5, 1), the
// sign in the top bit of byte 2, the leading mantissa bit implied.
double qwk_msbin_value(const uint8_t *p) {
    // An exponent of 0 means zero, whatever the other bytes hold.
    if (p[3] == 0) return 0.0;
    uint32_t mantissa = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2] & 0x7F) << 16 | 0x800000u;
    // The mantissa is a 24-bit integer, so the extra -24 scales it to a fraction. Bytes 00 00 20
    // 83 give 0xA00000 * 2^(131 - 128 - 24) = 5.0.
    double v = std::ldexp(double(mantissa), int(p[3]) - 128 - 24);
    return (p[2] & 0x80) ? -v : v;
}

// An entry is four bytes of number and one of conference. The record number stays a double, so a
// fraction from a bad encoding remains visible.
bool qwk_decode_index(const std::string &bytes, std::vector<qwk_index_entry> *out, std::string *error) {
    if (bytes.size() % 5 != 0) {
        *error = "NDX file of " + std::to_string(bytes.size()) + " bytes";
        return false;
    }
    for (size_t at = 0; at < bytes.size(); at += 5) {
        const uint8_t *p = reinterpret_cast<const uint8_t *>(bytes.data() + at);
        out->push_back({qwk_msbin_value(p), p[4]});
    }
    return true;
}
