// Blue Wave packet decoding and reply writing for tests (see bluewave_reader.h).
// The offsets are the level-3 structures', taken one by one from the
// format's description.
#include "tools/bluewave_reader.h"

namespace {

// Low byte first: 34 12 reads as 0x1234. The casts to uint8_t keep bytes above 0x7F from being
// sign-extended into the high half. Nothing is checked here, so callers test the size first.
uint16_t word(const std::string &b, size_t at) { return uint16_t(uint8_t(b[at]) | uint8_t(b[at + 1]) << 8); }

uint32_t dword(const std::string &b, size_t at) { return uint32_t(word(b, at)) | uint32_t(word(b, at + 2)) << 16; }

// A NUL-terminated string in a field: up to the NUL or the field's end.
std::string text(const std::string &b, size_t at, size_t width) {
    std::string s = b.substr(at, width);
    size_t nul = s.find('\0');
    return nul == std::string::npos ? s : s.substr(0, nul);
}

void put_word(std::string &b, size_t at, uint16_t v) {
    b[at] = char(v & 0xFF);
    b[at + 1] = char(v >> 8);
}

void put_dword(std::string &b, size_t at, uint32_t v) {
    put_word(b, at, uint16_t(v));
    put_word(b, at + 2, uint16_t(v >> 16));
}

// Overwrites as many bytes as it copies, so the buffer keeps its length and the rest of the field
// keeps its NULs. The writers below pass a width one less than the field, such as 35 for 36 bytes,
// which leaves a terminator even after a cut.
void put_text(std::string &b, size_t at, size_t width, const std::string &s) {
    b.replace(at, s.size() < width ? s.size() : width, s.substr(0, width));
}

}  // namespace

// Reads the fixed header first and then the area records. Areas and reader names are appended, so
// the caller passes a fresh bw_inf; a failure in the area check leaves the header fields already
// filled in.
bool bw_decode_inf(const std::string &b, bw_inf *out, std::string *error) {
    if (b.size() < 1230) {
        *error = ".INF of " + std::to_string(b.size()) + " bytes: shorter than its header";
        return false;
    }
    out->version = uint8_t(b[0]);
    for (int i = 0; i < 5; i++) out->reader_files.push_back(text(b, 1 + 13 * size_t(i), 13));
    out->login_name = text(b, 76, 43);
    out->alias_name = text(b, 119, 43);
    out->zone = word(b, 184);
    out->net = word(b, 186);
    out->node = word(b, 188);
    out->point = word(b, 190);
    out->sysop = text(b, 192, 41);
    out->ctrl_flags = word(b, 233);
    out->system_name = text(b, 235, 65);
    out->uflags = word(b, 307);
    out->netmail_flags = word(b, 969);
    out->header_len = word(b, 976);
    out->area_len = word(b, 978);
    out->mix_len = word(b, 980);
    out->fti_len = word(b, 982);
    out->uses_upl = uint8_t(b[984]);
    out->from_to_len = uint8_t(b[985]);
    out->subject_len = uint8_t(b[986]);
    out->packet_id = text(b, 987, 9);
    out->file_list_type = uint8_t(b[996]);
    // A length of 0 stands for the standard 1230 or 80. With both 0, a file of 1390 bytes has 160
    // bytes of records, which is two areas.
    size_t header = out->header_len ? out->header_len : 1230, area = out->area_len ? out->area_len : 80;
    // The header is compared with the file size before the subtraction, which would otherwise
    // wrap. The minimum of 80 keeps the field reads below inside each record.
    if (area < 80 || header > b.size() || (b.size() - header) % area != 0) {
        *error = ".INF: " + std::to_string(b.size() - 1230) + " bytes of area records of " + std::to_string(area);
        return false;
    }
    // Steps by the declared length but reads the first 80 bytes of each record, so longer records
    // are accepted and their extra bytes skipped.
    for (size_t at = header; at < b.size(); at += area) {
        bw_inf_area a;
        a.number = text(b, at, 6);
        a.echotag = text(b, at + 6, 21);
        a.title = text(b, at + 27, 50);
        a.flags = word(b, at + 77);
        a.network_type = uint8_t(b[at + 79]);
        out->areas.push_back(a);
    }
    return true;
}

// A record is a 6-byte area number, two words and a dword, 14 bytes in all. An empty file is valid
// and adds nothing.
bool bw_decode_mix(const std::string &b, std::vector<bw_mix> *out, std::string *error) {
    if (b.size() % 14 != 0) {
        *error = ".MIX of " + std::to_string(b.size()) + " bytes";
        return false;
    }
    for (size_t at = 0; at < b.size(); at += 14) out->push_back({text(b, at, 6), word(b, at + 6), word(b, at + 8), dword(b, at + 10)});
    return true;
}

// Uses the fixed record size of 186, not the fti_len that the .INF declares. Text offsets are
// passed on unchecked; bw_message_lines tests them against the .DAT.
bool bw_decode_fti(const std::string &b, std::vector<bw_fti> *out, std::string *error) {
    if (b.size() % 186 != 0) {
        *error = ".FTI of " + std::to_string(b.size()) + " bytes";
        return false;
    }
    for (size_t at = 0; at < b.size(); at += 186) {
        bw_fti f;
        f.from = text(b, at, 36);
        f.to = text(b, at + 36, 36);
        f.subject = text(b, at + 72, 72);
        f.date = text(b, at + 144, 20);
        f.number = word(b, at + 164);
        f.reply_to = word(b, at + 166);
        f.reply_at = word(b, at + 168);
        f.text_at = dword(b, at + 170);
        f.text_len = dword(b, at + 174);
        f.flags = word(b, at + 178);
        f.orig_zone = word(b, at + 180);
        f.orig_net = word(b, at + 182);
        f.orig_node = word(b, at + 184);
        out->push_back(f);
    }
    return true;
}

bool bw_message_lines(const std::string &dat, const bw_fti &h, std::vector<std::string> *lines, std::string *error) {
    // The offset is tested first so that the subtraction can't wrap, and subtracting avoids a
    // 32-bit overflow of offset plus length. With 100 bytes of .DAT, offset 90 and length 20 fail
    // because only 10 remain. Refusing length 0 also means that t[0] below exists.
    if (h.text_len == 0 || h.text_at > dat.size() || h.text_len > dat.size() - h.text_at) {
        *error = "text of message " + std::to_string(h.number) + " at " + std::to_string(h.text_at) + " (" +
                 std::to_string(h.text_len) + " bytes) runs past .DAT's " + std::to_string(dat.size());
        return false;
    }
    std::string t = dat.substr(h.text_at, h.text_len);
    if (t[0] != ' ') {
        *error = "text of message " + std::to_string(h.number) + " does not start with its blank";
        return false;
    }
    // Starts behind the blank. " Hi\rBye" gives "Hi" and "Bye", " Hi\r" gives just "Hi", and two
    // CRs in a row give an empty line.
    size_t from = 1;
    for (size_t cr; (cr = t.find('\r', from)) != std::string::npos; from = cr + 1) lines->push_back(t.substr(from, cr - from));
    if (from < t.size()) lines->push_back(t.substr(from));
    return true;
}

std::string bw_encode_upl(const std::string &login, const std::string &alias, const std::vector<bw_upl_reply> &replies,
                          uint16_t header_len, uint16_t rec_len) {
    // The header is built at its full 256 bytes so that the fixed offsets fit whatever header_len
    // is; the resize further down then cuts or pads it.
    std::string h(256, '\0');
    const char version[] = "0.52";
    // Each version character is stored lowered by 10, so '0' (48) becomes 38. The loop bound
    // leaves out the literal's NUL.
    for (size_t i = 0; i + 1 < sizeof version; i++) h[10 + i] = char(version[i] - 10);
    h[31] = 52;
    put_text(h, 32, 79, "Test Reader/Linux");
    // The lengths are stored as given: a 0 stays 0 in the file although the standard sizes are
    // then used, which lets a test exercise a reader's handling of the default.
    put_word(h, 112, header_len);
    put_word(h, 114, rec_len);
    put_text(h, 116, 43, login);
    put_text(h, 160, 43, alias);
    put_text(h, 204, 15, "TestReader");
    h.resize(header_len ? header_len : 256, '\0');
    std::string out = h;
    for (const bw_upl_reply &r : replies) {
        std::string rec(320, '\0');
        put_text(rec, 0, 35, r.from);
        put_text(rec, 36, 35, r.to);
        put_text(rec, 72, 71, r.subject);
        put_word(rec, 144, r.dest_zone);
        put_word(rec, 146, r.dest_net);
        put_word(rec, 148, r.dest_node);
        put_word(rec, 150, r.dest_point);
        put_word(rec, 152, r.msg_attr);
        put_word(rec, 154, r.netmail_attr);
        put_dword(rec, 156, r.unix_date);
        put_dword(rec, 160, r.reply_to);
        put_text(rec, 164, 12, r.filename);
        put_text(rec, 177, 20, r.echotag);
        put_text(rec, 220, 99, r.net_dest);
        // Cut or padded only after all fields are in place. A rec_len below 320 therefore loses
        // the record's last fields, and bw_decode_upl refuses such a file.
        rec.resize(rec_len ? rec_len : 320, '\0');
        out += rec;
    }
    return out;
}

std::string bw_encode_upi(const std::vector<bw_upl_reply> &replies) {
    // The header is left as NULs, so no replies still give a file of 55 bytes.
    std::string out(55, '\0');
    for (const bw_upl_reply &r : replies) {
        std::string rec(184, '\0');
        put_text(rec, 0, 35, r.from);
        put_text(rec, 36, 35, r.to);
        put_text(rec, 72, 71, r.subject);
        put_dword(rec, 144, r.unix_date);
        put_text(rec, 148, 12, r.filename);
        put_text(rec, 161, 20, r.echotag);
        // Only the private bit is carried over, as 0x40 in this format; the other msg_attr bits
        // are dropped.
        rec[182] = char(r.msg_attr & BW_UPL_PRIVATE ? 0x40 : 0);
        out += rec;
    }
    return out;
}

// There is no header, so no replies give an empty string. The destination address is not
// contiguous as in the .UPL: node and net stand apart in the middle, zone and point near the end.
std::string bw_encode_net(const std::vector<bw_upl_reply> &replies) {
    std::string out;
    for (const bw_upl_reply &r : replies) {
        std::string rec(232, '\0');
        put_text(rec, 0, 35, r.from);
        put_text(rec, 36, 35, r.to);
        put_text(rec, 72, 71, r.subject);
        put_word(rec, 166, r.dest_node);
        put_word(rec, 174, r.dest_net);
        // Private is bit 0 here, unlike the 0x0002 of the .UPL and the 0x40 of the .UPI.
        put_word(rec, 186, uint16_t(r.msg_attr & BW_UPL_PRIVATE ? 0x0001 : 0));
        put_text(rec, 190, 12, r.filename);
        put_text(rec, 203, 20, r.echotag);
        put_word(rec, 224, r.dest_zone);
        put_word(rec, 226, r.dest_point);
        put_dword(rec, 228, r.unix_date);
        out += rec;
    }
    return out;
}

// The counterpart of bw_encode_upl. Field widths are one greater than there because they take in
// the terminator's byte. Replies are appended whatever their msg_attr says, inactive ones too.
bool bw_decode_upl(const std::string &b, bw_upl *out, std::string *error) {
    if (b.size() < 256) {
        *error = ".UPL of " + std::to_string(b.size()) + " bytes";
        return false;
    }
    out->reader_name = text(b, 32, 80);
    out->header_len = word(b, 112);
    out->rec_len = word(b, 114);
    out->login_name = text(b, 116, 44);
    out->alias_name = text(b, 160, 44);
    out->reader_tear = text(b, 204, 16);
    // As in the .INF, 0 selects the standard length. A file of 896 bytes with both lengths 0 has
    // 640 bytes after the header, which is two replies.
    size_t header = out->header_len ? out->header_len : 256, rec = out->rec_len ? out->rec_len : 320;
    if (rec < 320 || header > b.size() || (b.size() - header) % rec != 0) {
        *error = ".UPL records of " + std::to_string(rec) + " do not fill " + std::to_string(b.size() - header) + " bytes";
        return false;
    }
    for (size_t at = header; at < b.size(); at += rec) {
        bw_upl_reply r;
        r.from = text(b, at, 36);
        r.to = text(b, at + 36, 36);
        r.subject = text(b, at + 72, 72);
        r.dest_zone = word(b, at + 144);
        r.dest_net = word(b, at + 146);
        r.dest_node = word(b, at + 148);
        r.dest_point = word(b, at + 150);
        r.msg_attr = word(b, at + 152);
        r.netmail_attr = word(b, at + 154);
        r.unix_date = dword(b, at + 156);
        r.reply_to = dword(b, at + 160);
        r.filename = text(b, at + 164, 13);
        r.echotag = text(b, at + 177, 21);
        r.net_dest = text(b, at + 220, 100);
        out->replies.push_back(r);
    }
    return true;
}
