// The new-files side of the BBS: FLSEARCH.TWK, each area's FILES.BBS and the
// listed files themselves, given their dates with utime.
#include "tools/bbs_writer.h"
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sys/stat.h>
#include <utime.h>

namespace {

// A DOS directory as written in FLSEARCH.TWK, as a path below dir: drive
// dropped, backslashes made slashes, a trailing separator removed.
std::string host_path(const std::string &dir, std::string dos) {
    // "C:\UP\NEW\" becomes dir + "//UP/NEW"; the doubled slash counts as one in a path.
    if (dos.size() >= 2 && dos[1] == ':')
        dos.erase(0, 2);
    for (char &c : dos)
        if (c == '\\')
            c = '/';
    while (!dos.empty() && dos.back() == '/')
        dos.pop_back();
    // A bare root such as "C:\" has nothing left here and means the BBS directory itself.
    return dos.empty() ? dir : dir + "/" + dos;
}

bool make_dirs(const std::string &path) {
    // Makes each parent in turn: "a/b" creates a, then a/b. Starting at 1 keeps a leading slash
    // from giving an empty first path. A directory that is already there is no error, so areas may
    // share parents.
    for (size_t at = 1; at <= path.size(); at++)
        if (at == path.size() || path[at] == '/')
            if (mkdir(path.substr(0, at).c_str(), 0755) != 0 && errno != EEXIST)
                return false;
    return true;
}

// Noon local time of an MM-DD-YY date (years 80..99 are 19xx, the rest 20xx).
time_t noon_of(const std::string &date) {
    // Fields that sscanf does not reach keep these defaults, so an unreadable date becomes
    // 01-01-90.
    int m = 1, d = 1, y = 90;
    std::sscanf(date.c_str(), "%d-%d-%d", &m, &d, &y);
    struct tm t = {};
    // tm_year counts from 1900: 85 gives 85 and 05 gives 105.
    t.tm_year = (y >= 80 ? 1900 + y : 2000 + y) - 1900;
    t.tm_mon = m - 1;
    t.tm_mday = d;
    t.tm_hour = 12;
    // Lets mktime work out whether summer time applies, so that noon is not moved by an hour.
    t.tm_isdst = -1;
    return mktime(&t);
}

bool write_dated(const std::string &path, const bbs_file &f) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::string body(f.size, 'x');
    out.write(body.data(), std::streamsize(body.size()));
    // Closing first flushes the data, so the test below sees a failed last write and no later
    // write can undo the date that utime sets.
    out.close();
    if (!out)
        return false;
    struct utimbuf times = {noon_of(f.date), noon_of(f.date)};
    return utime(path.c_str(), &times) == 0;
}

std::string files_bbs_line(const bbs_file &f) {
    std::string name = f.listed_name.empty() ? f.name : f.listed_name;
    // Short names are padded so that the description starts in column 14; longer ones are kept
    // whole and push it right.
    if (name.size() < 12)
        name.resize(12, ' ');
    return name + " " + f.description + "\r\n";
}

bool write_area(const std::string &dir, const bbs_file_area &a, std::string *error) {
    std::string path = host_path(dir, a.directory);
    if (!make_dirs(path)) {
        if (error) *error = "cannot create " + path;
        return false;
    }
    std::string list;
    for (const std::string &l : a.raw_lines)
        list += l + "\r\n";
    for (const bbs_file &f : a.files) {
        // Listing and presence on disk are separate, so a file can be listed but absent, or
        // present but unlisted.
        if (f.listed)
            list += files_bbs_line(f);
        if (f.on_disk && !write_dated(path + "/" + f.name, f)) {
            if (error) *error = "cannot write " + path + "/" + f.name;
            return false;
        }
    }
    // Checked only after the loop, so the directory and its files exist even without a FILES.BBS.
    if (!a.has_files_bbs)
        return true;
    std::ofstream out(path + "/FILES.BBS", std::ios::binary | std::ios::trunc);
    out.write(list.data(), std::streamsize(list.size()));
    if (!out && error)
        *error = "cannot write " + path + "/FILES.BBS";
    return bool(out);
}

}  // namespace

bool bbs_write_file_areas(const bbs_description &d, const std::string &dir, std::string *error) {
    if (d.file_areas.empty())
        return true;
    std::string list;
    for (const bbs_file_area &a : d.file_areas) {
        list += a.directory + " " + std::to_string(a.level) + " " + a.name + "\r\n";
        // The areas are written before the flsearch and omit tests, so leaving out FLSEARCH.TWK
        // does not leave out their directories.
        if (!write_area(dir, a, error))
            return false;
    }
    // These files do not go through writer::put, so omit has to be tested here. It is consulted
    // for this one name; a FILES.BBS is left out through has_files_bbs.
    if (!d.flsearch || d.omit.count("FLSEARCH.TWK"))
        return true;
    std::ofstream out(dir + "/FLSEARCH.TWK", std::ios::binary | std::ios::trunc);
    out.write(list.data(), std::streamsize(list.size()));
    if (!out && error)
        *error = "cannot write " + dir + "/FLSEARCH.TWK";
    return bool(out);
}
