// write_bbs: lays a whole BBS directory down from its description, one file
// at a time, leaving out the names the description omits.
#include "tools/bbs_writer.h"
#include <cerrno>
#include <cstring>
#include <fstream>

namespace {

// Carries the description, target directory and error pointer through the write steps, which
// encode each file in memory and hand the bytes to put. The steps are chained with &&, so the
// first failure stops the run and leaves the files already written in place. write_bbs runs all
// the groups, while write_bbs_caller reuses only the drop-file step with a user record read from
// disk. The struct holds references, so the description and directory string must outlive it.
struct writer {
    const bbs_description &d;
    const std::string &dir;
    std::string *error;

    bool put(const std::string &name, const std::string &bytes) {
        // An omitted name counts as success so that the chain goes on; a file of that name already
        // in the directory is left as it is.
        if (d.omit.count(name))
            return true;
        std::ofstream f(dir + "/" + name, std::ios::binary | std::ios::trunc);
        if (f)
            f.write(bytes.data(), std::streamsize(bytes.size()));
        if (!f) {
            if (error)
                *error = "cannot write " + dir + "/" + name + ": " + std::strerror(errno);
            return false;
        }
        return true;
    }
};

bool write_base(writer &w) {
    bbs_base_bytes base;
    // All five files are encoded before the first is written, so an encoding failure leaves the
    // base on disk untouched.
    if (!bbs_encode_base(w.d, &base, w.error))
        return false;
    return w.put("MSGHDR.BBS", base.headers) && w.put("MSGTXT.BBS", base.texts) &&
           w.put("MSGTOIDX.BBS", base.index) && w.put("MSGIDX.BBS", base.msgidx) &&
           w.put("MSGINFO.BBS", base.info);
}

bool write_users_and_config(writer &w) {
    return w.put("CONFIG.BBS", bbs_encode_config(w.d)) &&
           w.put("AREAS.BBS", bbs_encode_areas_bbs(w.d)) &&
           w.put("USERS.BBS", bbs_encode_users(w.d)) &&
           w.put("LASTREAD.BBS", bbs_encode_lastread(w.d));
}

// The drop file and the exit information, around the user record given
// (nullptr: the description's).
bool write_drop_files(writer &w, const std::string *user_record) {
    const bbs_description &d = w.d;
    if (d.dorinfo.present && !w.put(bbs_dorinfo_name(d.node), bbs_encode_dorinfo(d)))
        return false;
    return w.put(bbs_exitinfo_name(d.node), bbs_encode_exitinfo(d, user_record));
}

bool write_call_files(writer &w) {
    const bbs_description &d = w.d;
    if (!write_drop_files(w, nullptr))
        return false;
    // An empty log still creates the file; only nullopt skips it.
    if (d.system_log && !w.put("SYSTEM.LOG", *d.system_log))
        return false;
    return !d.conf || w.put("TWK_CONF.SYS", bbs_encode_conf(*d.conf));
}

bool write_sysop_files(writer &w) {
    const bbs_description &d = w.d;
    bool ok = true;
    // Once ok is false, put is no longer called, so *error keeps the first reason.
    if (d.setup_lines) ok = ok && w.put("TWKSETUP.CFG", bbs_crlf_lines(*d.setup_lines));
    if (d.kestral) ok = ok && w.put("KESTRAL.BBS", *d.kestral);
    if (d.xorigin) ok = ok && w.put("XORIGIN.VLT", *d.xorigin);
    if (d.zip_only) ok = ok && w.put("ZIP_ONLY.VLT", "");
    if (d.arc_only) ok = ok && w.put("ARC_ONLY.VLT", "");
    if (!d.ra_file.empty()) ok = ok && w.put(d.ra_file, "");
    // These come after the files above, so an extra file with the same name replaces the earlier
    // one. The omit set applies to them too.
    for (const auto &[name, bytes] : d.extra_files)
        ok = ok && w.put(name, bytes);
    return ok;
}

}  // namespace

std::string bbs_caller_name(const bbs_description &d) {
    std::string name = d.caller.first + " " + d.caller.last;
    // The cut falls on the joined name: 20 + 1 + 20 characters lose the last 6.
    return name.substr(0, 35);
}

std::string bbs_dorinfo_name(char node) { return std::string("DORINFO") + node + ".DEF"; }

std::string bbs_exitinfo_name(char node) {
    return node == '1' ? "EXITINFO.BBS" : std::string("EXITINF") + node + ".BBS";
}

bool write_bbs_caller(bbs_description &d, const std::string &dir, bool name_from_users, std::string *error) {
    std::string record;
    // Read before anything is written, so a missing record leaves the directory unchanged.
    if (!bbs_read_user_record(dir, d.caller.user_record, &record)) {
        if (error)
            *error = dir + "/USERS.BBS has no user record " + std::to_string(d.caller.user_record);
        return false;
    }
    if (name_from_users) {
        // Changes the caller in d before the drop files are encoded from it. "MARY ANN LEE" gives
        // "MARY" and "ANN LEE"; with no blank, the whole name becomes the first name and the last
        // is empty.
        std::string name = bbs_user_record_name(record);
        size_t blank = name.find(' ');
        d.caller.first = name.substr(0, blank);
        d.caller.last = blank == std::string::npos ? "" : name.substr(blank + 1);
    }
    writer w{d, dir, error};
    return write_drop_files(w, &record);
}

bool write_bbs(const bbs_description &d, const std::string &dir, std::string *error) {
    writer w{d, dir, error};
    return write_base(w) && write_users_and_config(w) && write_call_files(w) &&
           write_sysop_files(w) && bbs_write_file_areas(d, dir, error);
}
