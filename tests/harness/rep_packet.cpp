// QWK reply packets for tests; see rep_packet.h.
#include "tests/harness/rep_packet.h"
#include "tools/bbs_writer.h"
#include <cstdlib>
#include <fstream>
#include <sys/stat.h>

namespace {

const size_t record = 128;

void put_field(std::string &rec, size_t at, size_t width, const std::string &text) {
    for (size_t i = 0; i < width; i++) rec[at + i] = i < text.size() ? text[i] : ' ';
}

std::string reply_bytes(const rep_reply &r) {
    std::string text;
    for (const std::string &l : r.lines) text += l + '\xE3';
    size_t records = (text.size() + record - 1) / record;
    text.resize(records * record, ' ');
    std::string h(record, ' ');
    h[0] = r.status;
    put_field(h, 1, 7, std::to_string(r.conference));
    put_field(h, 8, 8, "12-25-26");
    put_field(h, 16, 5, "18:00");
    put_field(h, 21, 25, r.to);
    put_field(h, 46, 25, r.from);
    put_field(h, 71, 25, r.subject);
    put_field(h, 108, 8, r.reference);
    put_field(h, 116, 6, std::to_string(r.blocks >= 0 ? size_t(r.blocks) : records + 1));
    h[122] = r.killed ? '\xE2' : '\xE1';
    h[123] = char(r.conference & 0xFF);
    h[124] = char(r.conference >> 8);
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
        if (slash != std::string::npos) mkdir((work + "/" + f.first.substr(0, slash)).c_str(), 0755);
        if (!write_bytes(work + "/" + f.first, f.second)) return false;
        names += " '" + f.first + "'";
    }
    std::string cmd = "cd '" + work + "' && ";
    if (kind == "zip") cmd += "zip -q -X archive" + names;
    else if (kind == "zip-password") cmd += "zip -q -X -P secret archive" + names;
    else if (kind == "arc") cmd += "arc anw archive.arc" + names + " && mv archive.arc archive";
    else cmd += "jlha a0q archive" + names;
    cmd += " >/dev/null 2>&1 && mv archive" + std::string(kind.rfind("zip", 0) == 0 ? ".zip" : "") + " '" + path + "'";
    bool ok = std::system(cmd.c_str()) == 0;
    bbs_remove_dir(work);
    return ok;
}
