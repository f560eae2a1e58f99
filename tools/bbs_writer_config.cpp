// CONFIG.BBS (system address, netmail area, last-read switch and the 200
// area records), AREAS.BBS, USERS.BBS and LASTREAD.BBS.
#include "tools/bbs_writer.h"
#include "tools/bbs_layout.h"

using namespace bbs_layout;

namespace {

void put_area(std::string &cfg, const bbs_area &a) {
    // Area numbers start at 1, so area 3 lies two records past CFG_AREAS. The caller must check
    // the range, or the writes below would land outside the area table.
    size_t at = CFG_AREAS + size_t(a.number - 1) * AREA_SIZE;
    put_pascal(cfg, at + AREA_NAME, a.name, AREA_NAME_LEN);
    put16(cfg, at + AREA_LEVEL1, a.level1);
    put16(cfg, at + AREA_LEVEL2, a.level2);
    for (int s = 0; s < 4; s++) {
        cfg[at + AREA_FLAGS1 + s] = char(a.flags1[s]);
        cfg[at + AREA_FLAGS2 + s] = char(a.flags2[s]);
    }
}

}  // namespace

std::string bbs_encode_config(const bbs_description &d) {
    std::string cfg(CFG_SIZE, '\0');
    put16(cfg, CFG_ZONE, d.zone);
    put16(cfg, CFG_NET, d.net);
    put16(cfg, CFG_NODE, d.node_number);
    put16(cfg, CFG_NETMAIL_AREA, d.netmail_area);
    cfg[CFG_LASTREAD_SWITCH] = d.lastread_switch ? 1 : 0;
    // An area out of range is skipped without an error, though bbs_encode_areas_bbs can still give
    // it a line. With duplicate numbers the levels and flags of the later area win.
    for (const bbs_area &a : d.areas)
        if (a.number >= 1 && a.number <= CFG_AREA_COUNT)
            put_area(cfg, a);
    // Sizes the finished image, so the field offsets above hold for any config_size. A size beyond
    // CFG_SIZE adds zeros.
    if (d.config_size)
        cfg.resize(d.config_size, '\0');
    return cfg;
}

std::string bbs_encode_areas_bbs(const bbs_description &d) {
    std::string text;
    for (const bbs_area &a : d.areas) {
        // The raw line wins over the tag and is written unchecked, which permits malformed lines.
        // An area with neither adds nothing.
        if (!a.areas_line.empty())
            text += a.areas_line + "\r\n";
        else if (!a.tag.empty())
            text += std::to_string(a.number) + " " + a.tag + "\r\n";
    }
    return text;
}

std::string bbs_encode_user(const bbs_user &u) {
    // bbs_encode_exitinfo embeds this record too, so it must stay exactly USER_SIZE bytes or the
    // fields behind it would shift.
    std::string rec(USER_SIZE, '\0');
    put_pascal(rec, USER_NAME, u.name, USER_NAME_LEN);
    put_pascal(rec, USER_LAST_DATE, u.last_call, USER_LAST_DATE_LEN);
    for (int s = 0; s < 4; s++)
        rec[USER_FLAGS + s] = char(u.flags[s]);
    put16(rec, USER_HIGHEST_READ, u.highest_read);
    return rec;
}

std::string bbs_encode_users(const bbs_description &d) {
    std::string file;
    for (const bbs_user &u : d.users)
        file += bbs_encode_user(u);
    return file;
}

std::string bbs_encode_lastread(const bbs_description &d) {
    size_t n = d.lastread_records < 0 ? d.users.size() : size_t(d.lastread_records);
    std::string file(n * LASTREAD_SIZE, '\0');
    // Both bounds matter: with 3 users and lastread_records 5 the last two records stay zero, and
    // with 2 the third user gets none.
    for (size_t u = 0; u < n && u < d.users.size(); u++)
        for (int k = 0; k < LASTREAD_AREAS; k++)
            put16(file, u * LASTREAD_SIZE + 2 * k, d.users[u].last_read[k]);
    return file;
}
