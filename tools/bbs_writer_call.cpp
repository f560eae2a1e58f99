// The files of one call and the door's own caller file: DORINFOn.DEF,
// EXITINFO.BBS (EXITINFn.BBS) and TWK_CONF.SYS.
#include "tools/bbs_writer.h"
#include "tools/bbs_layout.h"
#include <algorithm>
#include <cctype>

using namespace bbs_layout;

namespace {

// The file has no labels, so a value is known only by its position and the order of these thirteen
// entries must stay. Port 1 at 2400 baud gives "COM1" and "2400 BAUD,N,8,1".
std::vector<std::string> dorinfo_lines(const bbs_description &d) {
    const bbs_caller &c = d.caller;
    return {
        d.bbs_name, d.sysop_first, d.sysop_last,
        "COM" + std::to_string(c.port),
        std::to_string(c.baud) + " BAUD,N,8,1",
        "0",
        c.first, c.last, c.city,
        c.ansi ? "1" : "0",
        std::to_string(c.level),
        std::to_string(c.minutes),
        "-1",
    };
}

std::string upper(std::string s) {
    for (char &ch : s)
        if (ch >= 'a' && ch <= 'z')
            ch = char(ch - 'a' + 'A');
    return s;
}

// The record starts as all NULs, so a short name is NUL padded, while one of CONF_NAME_LEN or more
// is cut and fills its field without a terminator.
std::string encode_conf_record(const bbs_conf_record &r) {
    std::string rec(CONF_SIZE, '\0');
    std::string name = upper(r.name).substr(0, CONF_NAME_LEN);
    rec.replace(CONF_NAME, name.size(), name);
    rec[CONF_KIND] = char(r.kind);
    put32(rec, CONF_LAST_CALL, r.last_call);
    put32(rec, CONF_READ_TOTAL, r.read_total);
    uint16_t words[CONF_AREA_WORDS] = {};
    if (r.saved_defaults)
        words[0] |= 0x000F;
    // Area k takes bit k + 4, counted from bit 0 of word 0, because the four lowest bits are the
    // saved-defaults mark. Area 13 is bit 17: word 1, bit 1. The limit of 200 ends at bit 203,
    // word 12 bit 11, just below the packer and protocol bits.
    for (int k : r.areas)
        if (k >= 0 && k < 200)
            words[(k + 4) / 16] = uint16_t(words[(k + 4) / 16] | 1u << ((k + 4) % 16));
    words[12] = uint16_t(words[12] | (r.packer & 3) << 12 | (r.protocol & 3) << 14);
    for (int w = 0; w < CONF_AREA_WORDS; w++)
        put16(rec, CONF_AREA_FLAGS + 2 * w, words[w]);
    put16(rec, CONF_OUT_COUNT, r.out_count);
    put16(rec, CONF_IN_COUNT, r.in_count);
    put16(rec, CONF_POINT, r.point);
    return rec;
}

}  // namespace

std::string bbs_crlf_lines(const std::vector<std::string> &lines) {
    std::string text;
    for (const std::string &l : lines)
        text += l + "\r\n";
    return text;
}

std::string bbs_encode_dorinfo(const bbs_description &d) {
    std::vector<std::string> lines = dorinfo_lines(d);
    // The resize comes before the overrides, so a replacement can also fill an added empty line,
    // and one numbered past the end is ignored.
    lines.resize(size_t(std::max(0, d.dorinfo.lines)));
    for (const auto &[n, text] : d.dorinfo.line_text)
        if (n >= 1 && size_t(n) <= lines.size())
            lines[size_t(n - 1)] = text;
    std::string text = bbs_crlf_lines(lines);
    if (!d.dorinfo.final_crlf && text.size() >= 2)
        text.resize(text.size() - 2);
    return text;
}

std::string bbs_encode_exitinfo(const bbs_description &d, const std::string *user_record) {
    std::string exit(EXIT_SIZE, '\0');
    std::string rec;
    if (user_record) {
        rec = *user_record;
    } else {
        bbs_user u;
        if (d.caller.user_record < d.users.size())
            u = d.users[d.caller.user_record];
        rec = bbs_encode_user(u);
    }
    // Exactly USER_SIZE bytes are needed here, or the replace below would shift the fields behind
    // the user record.
    rec.resize(USER_SIZE, '\0');
    put_pascal(rec, USER_LAST_DATE, d.caller.previous_call, USER_LAST_DATE_LEN);
    exit.replace(EXIT_USER, USER_SIZE, rec);
    put16(exit, EXIT_USER_RECORD, d.caller.user_record);
    put16(exit, EXIT_LAST_READ, d.caller.exit_last_read);
    // The size change comes last, so that the fixed offsets above are written into a full
    // EXIT_SIZE buffer.
    if (d.exitinfo_size)
        exit.resize(d.exitinfo_size, '\0');
    return exit;
}

// Records sorted by name as the door's lookup compares them: upper-cased,
// NUL padded, byte by byte unsigned.
std::string bbs_encode_conf(const std::vector<bbs_conf_record> &records) {
    std::vector<std::string> recs;
    for (const bbs_conf_record &r : records)
        recs.push_back(encode_conf_record(r));
    std::sort(recs.begin(), recs.end(), [](const std::string &a, const std::string &b) {
        return a.compare(0, CONF_NAME_LEN, b, 0, CONF_NAME_LEN) < 0;
    });
    // A record of zeros and one of 0xFF enclose the sorted ones, so n callers give n + 2 records.
    std::string file(CONF_SIZE, '\0');
    for (const std::string &r : recs)
        file += r;
    file += std::string(CONF_SIZE, '\xFF');
    return file;
}
