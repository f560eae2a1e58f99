// The new-files scan: FLSEARCH.TWK and the FILES.BBS of its areas, against
// files on disk.  Input: FLSEARCH.TWK, separator, the FILES.BBS that every
// area directory gets, separator, a state part (bytes 0-7 the caller's
// previous-call date MM-DD-YY, byte 8 flags: 1 SHOWFILES, 2 ANSI).
// Directories A and B hold a few dated files; seeds list them.
#include "fuzz/fuzz_support.h"
#include "bundle/bundle.h"
#include "common/call_state.h"
#include "msgbase/exitinfo.h"
#include <cstring>
#include <ctime>
#include <utime.h>

static void dated_file(const std::string &path, int year, int month, int day, size_t size) {
    fuzz_write(path, std::string(size, 'x'));
    struct tm tm = {};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = 12;
    struct utimbuf t;
    t.actime = t.modtime = mktime(&tm);
    utime(path.c_str(), &t);
}

static void file_areas(const std::string &files_bbs) {
    for (const char *dir : {"A", "B"}) {
        fuzz_mkdir(dir);
        std::string d = dir;
        fuzz_write(d + "/FILES.BBS", files_bbs);
        dated_file(d + "/TERMINAL.ZIP", 1990, 2, 20, 480);
        dated_file(d + "/VLT120.ZIP", 1990, 3, 5, 1010);
        dated_file(d + "/GAMES.ARC", 1989, 12, 31, 330);
        dated_file(d + "/README", 2024, 6, 1, 12);
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::vector<std::string> parts = fuzz_parts(data, size, 3);
    fuzz_begin();
    fuzz_write("FLSEARCH.TWK", parts[0]);
    file_areas(parts[1]);
    const std::string &state = parts[2];
    fuzz_set_keys(std::string(4, '\r'));
    fuzz_run([&] {
        memcpy(call.exitinfo + EI_LAST_CALL_DATE, "03-01-90", EI_LAST_CALL_DATE_LEN);
        memcpy(call.exitinfo + EI_LAST_CALL_DATE, state.data(),
               state.size() < size_t(EI_LAST_CALL_DATE_LEN) ? state.size() : size_t(EI_LAST_CALL_DATE_LEN));
        uint8_t flags = state.size() > 8 ? uint8_t(state[8]) : 0;
        call.SHOWFILES = flags & 1;
        call.ansi_enabled = (flags & 2) != 0;
        call.security_level = 100;
        call.caller_baud = 9600;
        call.current_port = 0;
        call.summary_file = ds_open("SUMMARY1.VLT", "wt");
        new_files_scan();
    });
    return 0;
}
