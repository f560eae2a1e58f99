// QWK reply packets for tests; see rep_packet.h.
#include "tests/harness/rep_packet.h"
#include "tools/bbs_writer.h"
#include <cstdlib>
#include <fstream>
#include <sys/stat.h>

namespace {

const size_t record = 128;

// Writes exactly `width` bytes, cutting a longer text and filling a shorter one with blanks, so
// neighbouring fields are never touched; `rec` must already reach to at + width.
void put_field(std::string &rec, size_t at, size_t width, const std::string &text) {
    for (size_t i = 0; i < width; i++) rec[at + i] = i < text.size() ? text[i] : ' ';
}

std::string reply_bytes(const rep_reply &r) {
    std::string text;
    for (const std::string &l : r.lines) text += l + '\xE3';
    // Rounds up to whole records: the two default lines make 13 + 13 = 26 bytes, so (26 + 127) /
    // 128 = 1 record, filled up with blanks. No lines give 0 records and a header alone.
    size_t records = (text.size() + record - 1) / record;
    text.resize(records * record, ' ');
    std::string h(record, ' ');
    h[0] = r.status;
    put_field(h, 1, 7, r.conference_text.empty() ? std::to_string(r.conference) : r.conference_text);
    put_field(h, 8, 8, "12-25-26");
    put_field(h, 16, 5, "18:00");
    put_field(h, 21, 25, r.to);
    put_field(h, 46, 25, r.from);
    put_field(h, 71, 25, r.subject);
    put_field(h, 108, 8, r.reference);
    // The count includes the header, so one text record is written as 2. A count set in `blocks`
    // changes this field only, not the text that follows.
    put_field(h, 116, 6, std::to_string(r.blocks >= 0 ? size_t(r.blocks) : records + 1));
    h[122] = r.killed ? '\xE2' : '\xE1';
    int binary = r.conference_binary >= 0 ? r.conference_binary : r.conference;
    // Low byte first: conference 300 becomes 44 and 1. It is set apart from the text field so that
    // a test can make the two disagree.
    h[123] = char(binary & 0xFF);
    h[124] = char(binary >> 8);
    h[125] = h[126] = 0;
    return h + text;
}

bool write_bytes(const std::string &path, const std::string &bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), std::streamsize(bytes.size()));
    return bool(f);
}

}  // namespace

std::string rep_id_msg(const std::string &id, const std::vector<rep_reply> &replies) {
    std::string out(record, ' ');
    put_field(out, 0, record, id);
    for (const rep_reply &r : replies) out += reply_bytes(r);
    return out;
}

bool rep_archive(const std::string &path, const std::string &kind,
                 const std::vector<std::pair<std::string, std::string>> &files) {
    std::string work = bbs_make_temp_dir("twkrep");
    if (work.empty()) return false;
    std::string names;
    for (const auto &f : files) {
        size_t slash = f.first.rfind('/');
        // Makes one level only, so a member may lie one directory deep. The result is not looked
        // at, as the directory may exist from an earlier member.
        if (slash != std::string::npos) mkdir((work + "/" + f.first.substr(0, slash)).c_str(), 0755);
        if (!write_bytes(work + "/" + f.first, f.second)) return false;
        names += " '" + f.first + "'";
    }
    std::string cmd = "cd '" + work + "' && ";
    if (kind == "zip") cmd += "zip -q -X archive" + names;
    else if (kind == "zip-password") cmd += "zip -q -X -P secret archive" + names;
    else if (kind == "arc") cmd += "arc anw archive.arc" + names + " && mv archive.arc archive";
    else if (kind == "lzh2") cmd += "jlha aq archive" + names;
    else cmd += "jlha a0q archive" + names;
    // zip appends .zip to the bare name, for "zip-password" too, and the others leave plain
    // "archive". The command has changed directory by now, so `path` should be absolute.
    cmd += " >/dev/null 2>&1 && mv archive" + std::string(kind.rfind("zip", 0) == 0 ? ".zip" : "") + " '" + path + "'";
    bool ok = std::system(cmd.c_str()) == 0;
    bbs_remove_dir(work);
    return ok;
}

namespace {

uint32_t get_le(const std::string &b, size_t at, int bytes) {
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; i--) v = v << 8 | uint8_t(b[at + size_t(i)]);
    return v;
}

// Each level-0 and level-1 header's sum byte (at 1): the sum of the
// header's bytes after it.  Other headers are stepped over.
void fix_lzh_sums(std::string &b) {
    // The 22 bytes cover every fixed field read below; a zero first byte marks the archive's end.
    for (size_t o = 0; o + 22 <= b.size() && b[o] != 0;) {
        int level = uint8_t(b[o + 20]);
        // In levels 0 and 1 the size byte leaves out itself and the sum byte, hence + 2: a stored
        // 32 means 34 bytes. Level 2 stores the whole header's size in two bytes.
        size_t head = level <= 1 ? size_t(uint8_t(b[o])) + 2 : get_le(b, o, 2);
        if (level <= 1) {
            uint8_t sum = 0;
            for (size_t i = o + 2; i < o + head && i < b.size(); i++) sum = uint8_t(sum + uint8_t(b[i]));
            b[o + 1] = char(sum);
        }
        o += head + get_le(b, o + 7, 4);
    }
}

}  // namespace

bool rep_rename_member(const std::string &path, const std::string &from, const std::string &to) {
    std::string b;
    // A different length would shift every size and offset stored in the archive.
    if (from.size() != to.size() || !bbs_read_file(path, &b)) return false;
    bool found = false;
    for (size_t at = 0; (at = b.find(from, at)) != std::string::npos; at += to.size()) {
        b.replace(at, from.size(), to);
        found = true;
    }
    // Only LZH has its method, "-l...", at offset 2; a zip's CRC covers a member's data, not its
    // name.
    if (b.size() > 7 && b.compare(2, 2, "-l") == 0) fix_lzh_sums(b);
    return found && write_bytes(path, b);
}

bool rep_lzh_symlink(const std::string &path, const std::string &name, const std::string &target) {
    std::string file_name = "\x01" + name + "|" + target, mode = std::string("\x50\xFF\xA1", 3);
    auto le16 = [](size_t v) { return std::string{char(v & 0xFF), char(v >> 8)}; };
    // Each extension's size is stored ahead of it and includes the 2 bytes of the next size, so
    // the mode's 3 bytes give 5; a size of 0 ends the chain.
    std::string exts = file_name + le16(mode.size() + 2) + mode + le16(0);
    std::string h = le16(0) + "-lhd-" + std::string(8, '\0') + std::string("\x00\x00\x4F\x5C", 4) + "\x20\x02" +
                    std::string(2, '\0') + "U" + le16(file_name.size() + 2) + exts;
    // The header's size is known only now, so it replaces the two zero bytes put first.
    h.replace(0, 2, le16(h.size()));
    return write_bytes(path, h + std::string(1, '\0'));
}
