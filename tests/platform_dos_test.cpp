// The DOS stand-in's file layer: path translation, sharing modes, region
// locks, transfers and their errors, find-first, and the current directory.
#include "platform/dos.h"
#include "tests/harness/fault_files.h"
#include "tests/harness/scratch_dir.h"
#include <algorithm>
#include <climits>
#include <cstring>
#include <ctime>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>
#include <vector>

using PlatformDos = ScratchDirTest;

// Turns a failed translation into a text no path can equal here, so that the table can compare
// plain strings.
static std::string host_path(const char *dos_path) {
    char out[PATH_MAX];
    if (dos_host_path(dos_path, out, sizeof out) != 0) return "<fail>";
    return out;
}

TEST_F(PlatformDos, PathTranslation) {
    make_dir("Sub");
    put("Sub/msghdr.bbs", "");
    put("Both.txt", "");
    put("BOTH.TXT", "");
    // A leading backslash starts at the scratch directory, and a doubled one at the host's own
    // root. Parts that exist take their spelling on disk, and parts that don't are kept as typed,
    // as under Missing. Of two names that differ only in case, BOTH.TXT comes first because
    // capitals sort before small letters.
    struct { const char *dos; std::string want; } cases[] = {
        {"\\SUB\\MSGHDR.BBS", dir + "/Sub/msghdr.bbs"},
        {"C:/sub/Msghdr.Bbs", dir + "/Sub/msghdr.bbs"},
        {"d:\\\\tmp", "/tmp"},                               // host path, beyond the root
        {"SUB\\NEW.TXT", "Sub/NEW.TXT"},                     // relative; a new name as given
        {"C:sub", "Sub"},
        {"\\Missing\\msghdr.bbs", dir + "/Missing/msghdr.bbs"},
        {"\\", dir},
        {"C:", "."},
        {"sub\\..\\both.txt", "Sub/../BOTH.TXT"},            // first match in name order
        {"Both.txt", "Both.txt"},                            // the exact name wins
        {"BOTH.TXT", "BOTH.TXT"},
    };
    for (auto &c : cases) EXPECT_EQ(c.want, host_path(c.dos)) << c.dos;

    // A root that ends in a slash must not produce a double slash in the result.
    setenv("DOS_ROOT", (dir + "/").c_str(), 1);
    EXPECT_EQ(dir + "/Sub", host_path("/SUB"));
    // Without DOS_ROOT the host's root directory is used, and the search for any spelling still
    // finds /tmp there.
    unsetenv("DOS_ROOT");
    EXPECT_EQ("/tmp", host_path("\\TMP"));
    char small[8];
    // A result that doesn't fit is refused; a shortened path could name some other file.
    EXPECT_EQ(-1, dos_host_path("\\a\\long\\path", small, sizeof small));
}

TEST_F(PlatformDos, OpenFindsAnySpellingAndCreateReusesIt) {
    put("msghdr.bbs", "old");
    int h = dos_open("MSGHDR.BBS", DOS_READ | DOS_DENY_NONE);
    ASSERT_GE(h, 0);
    // Zero-filled, so the three bytes read form a terminated string.
    char buf[8] = {};
    EXPECT_EQ(3, dos_read(h, buf, sizeof buf));
    EXPECT_STREQ("old", buf);
    EXPECT_EQ(0, dos_close(h));

    // Creating under another spelling must empty and reuse the existing file. A second file beside
    // it would leave later opens choosing between the two.
    h = dos_create("MSGHDR.BBS");
    ASSERT_GE(h, 0);
    EXPECT_EQ(3, dos_write(h, "new", 3));
    EXPECT_EQ(0, dos_close(h));
    EXPECT_EQ("new", get("msghdr.bbs"));
    EXPECT_FALSE(exists("MSGHDR.BBS"));

    EXPECT_EQ(-1, dos_open("NOSUCH.BBS", DOS_RDWR));
    // A failed open must not leave a new, empty file behind.
    EXPECT_FALSE(exists("NOSUCH.BBS"));
    make_dir("ADIR");
    EXPECT_EQ(-1, dos_open("ADIR", DOS_READ));
}

TEST_F(PlatformDos, SharingModesConflictAsUnderDos) {
    put("USERS.BBS", "x");
    struct { int first, second; bool second_opens; } cases[] = {
        {DOS_DENY_NONE, DOS_DENY_NONE, true},
        {DOS_DENY_NONE, DOS_DENY_ALL, false},
        {DOS_DENY_ALL, DOS_DENY_NONE, false},
        {DOS_DENY_ALL, DOS_DENY_ALL, false},
        {DOS_DENY_ALL, DOS_COMPAT, true},                   // compatibility mode takes no lock
        {DOS_COMPAT, DOS_DENY_ALL, true},
    };
    // The two opens use different spellings, so a conflict shows that the sharing mode belongs to
    // the file and not to the name given.
    for (auto &c : cases) {
        int a = dos_open("users.bbs", DOS_RDWR | c.first);
        ASSERT_GE(a, 0);
        int b = dos_open("USERS.BBS", DOS_READ | c.second);
        EXPECT_EQ(c.second_opens, b >= 0) << c.first << " then " << c.second;
        // Only a successful second open has a handle to close.
        if (b >= 0) dos_close(b);
        dos_close(a);
        // Denying everyone works only when no other sharing lock is left, so this open shows that
        // closing released both.
        b = dos_open("USERS.BBS", DOS_RDWR | DOS_DENY_ALL);    // released on close
        EXPECT_GE(b, 0);
        dos_close(b);
    }
}

TEST_F(PlatformDos, RegionLocksBelongToTheHandle) {
    put("PROG.EXE", std::string(600, 'p'));
    // All three handles live in one process. POSIX record locks belong to the process, so with
    // them a and b would never conflict.
    int a = dos_open("PROG.EXE", DOS_RDWR);
    int b = dos_open("PROG.EXE", DOS_RDWR);
    int c = dos_open("PROG.EXE", DOS_READ);
    ASSERT_TRUE(a >= 0 && b >= 0 && c >= 0);
    // Covers bytes 0 to 499. A lock at 499 overlaps by one byte and fails, while one starting at
    // 500 doesn't touch the region.
    EXPECT_EQ(0, dos_lock(a, 0, 500));
    EXPECT_EQ(-1, dos_lock(b, 499, 10));
    EXPECT_EQ(0, dos_lock(b, 500, 10));                      // outside the region
    dos_close(c);                                             // would drop a POSIX record lock
    EXPECT_EQ(-1, dos_lock(b, 100, 1));
    // The waiting form gives up with -1 while a still holds the bytes, and succeeds below once a
    // has unlocked them.
    EXPECT_EQ(-1, dos_lock_wait(b, 100, 1, 30));
    EXPECT_EQ(0, dos_unlock(a, 0, 500));
    EXPECT_EQ(0, dos_lock_wait(b, 100, 1, 30));
    dos_close(a);
    dos_close(b);

    // The file-sharing test locks its own program file through a read-only handle.
    int r = dos_open("PROG.EXE", DOS_READ);
    // An exclusive POSIX record lock would need a handle open for writing; this one has to work
    // without.
    EXPECT_EQ(0, dos_lock(r, 0, 500));
    EXPECT_EQ(0, dos_unlock(r, 0, 500));
    dos_close(r);
}

TEST_F(PlatformDos, TransfersSeeksAndAppend) {
    int h = dos_create("LOG.TXT");
    ASSERT_GE(h, 0);
    EXPECT_EQ(6, dos_write(h, "abcdef", 6));
    // The seek returns the new position, counted from the start of the file. From 2, four of the
    // six bytes remain, so the read of eight returns 4.
    EXPECT_EQ(2, dos_seek(h, 2, DOS_SEEK_SET));
    char buf[8] = {};
    EXPECT_EQ(4, dos_read(h, buf, sizeof buf));              // a short read at the end
    EXPECT_STREQ("cdef", buf);
    // End of file is a count of 0; -1 is kept for errors.
    EXPECT_EQ(0, dos_read(h, buf, sizeof buf));
    EXPECT_EQ(-1, dos_seek(h, -1, DOS_SEEK_SET));
    EXPECT_EQ(0, dos_commit(h));
    dos_close(h);

    h = dos_open("LOG.TXT", DOS_WRITE | DOS_APPEND | DOS_DENY_NONE);
    ASSERT_GE(h, 0);
    // The seek to the start must have no effect on the write: in append mode the g still lands
    // after abcdef.
    dos_seek(h, 0, DOS_SEEK_SET);
    EXPECT_EQ(1, dos_write(h, "g", 1));
    dos_close(h);
    EXPECT_EQ("abcdefg", get("LOG.TXT"));
    EXPECT_EQ(-1, dos_write(h, "x", 1));                     // closed handle
}

// The file size limit stands for a full disk: the write comes back short,
// the next one fails, and the process lives on (SIGXFSZ ignored).
TEST_F(PlatformDos, FullDiskGivesShortWriteThenError) {
    int h = dos_create("BIG.VLT");
    ASSERT_GE(h, 0);
    struct rlimit old, lim;
    getrlimit(RLIMIT_FSIZE, &old);
    lim = old;
    // Only the soft limit is lowered, so the process may raise it again afterwards.
    lim.rlim_cur = 10;
    ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &lim));
    int32_t first = dos_write(h, "0123456789abcdef", 16);
    int32_t second = dos_write(h, "x", 1);
    // The limit holds for the whole process, so it is lifted before the checks, which may write to
    // files of their own.
    setrlimit(RLIMIT_FSIZE, &old);
    EXPECT_EQ(10, first);
    EXPECT_EQ(-1, second);
    dos_close(h);
    EXPECT_EQ("0123456789", get("BIG.VLT"));
}

TEST_F(PlatformDos, FaultTableFailsWritesAndFillsTheDisk) {
    // Opened before the faults are set, so the table also reaches writes on handles that already
    // exist.
    int h = dos_create("F.BIN");
    fault_files faults;
    faults.fail_write_at = 2;
    faults.disk_space = 5;
    {
        fault_files_scope scope(faults);
        // Space for 5 bytes, second write to fail: abc takes 3, def fails and takes none, ghi gets
        // the last 2, and j finds nothing left. Outside the scope k is written normally, which
        // makes abcghk.
        EXPECT_EQ(3, dos_write(h, "abc", 3));
        EXPECT_EQ(-1, dos_write(h, "def", 3));
        EXPECT_EQ(2, dos_write(h, "ghi", 3));
        EXPECT_EQ(-1, dos_write(h, "j", 1));
    }
    EXPECT_EQ(1, dos_write(h, "k", 1));
    dos_close(h);
    EXPECT_EQ("abcghk", get("F.BIN"));
}

TEST_F(PlatformDos, RenameReplacesAndDeleteRemoves) {
    put("twk_conf.sys", "old");
    put("TWK_CONF.NEW", "new");
    // The target exists under another spelling. It is replaced and keeps its lower-case name on
    // disk, so no second file appears.
    EXPECT_EQ(0, dos_rename("TWK_CONF.NEW", "TWK_CONF.SYS"));
    EXPECT_EQ("new", get("twk_conf.sys"));
    EXPECT_FALSE(exists("TWK_CONF.NEW"));
    EXPECT_FALSE(exists("TWK_CONF.SYS"));
    EXPECT_EQ(0, dos_delete("Twk_Conf.Sys"));
    EXPECT_FALSE(exists("twk_conf.sys"));
    EXPECT_EQ(-1, dos_delete("TWK_CONF.SYS"));
}

// The dos_find carries the search from one call to the next. Names are collected in the order
// found, and the tests expect that order to be sorted, with capitals before small letters.
static std::vector<std::string> find_all(const char *pattern, uint8_t attrib) {
    std::vector<std::string> names;
    dos_find f;
    for (int r = dos_findfirst(pattern, &f, attrib); r == 0; r = dos_findnext(&f)) names.push_back(f.name);
    return names;
}

TEST_F(PlatformDos, FindFirstWildcards) {
    // The last four names don't fit the 8.3 form: too long, an extension of four letters, two
    // dots, and nothing before the dot. No pattern in the table may return them.
    for (const char *n : {"BAT1MAIL.VLT", "MAIL1IDX.VLT", "lower.vlt", "readme", "a.b",
                          "LongFileName.txt", "x.long", "two.dots.z", ".hidden"})
        put(n, "");
    make_dir("SUBDIR");
    put("SUBDIR/inner.txt", "");
    using V = std::vector<std::string>;
    // Asking for directories adds them to the normal files and doesn't leave the files out. Name
    // and extension are matched apart, each as if padded with blanks, so eight question marks
    // match readme but not a.b. Case is ignored in the pattern, and the name comes back as it is
    // on disk.
    struct { const char *pattern; uint8_t attrib; V want; } cases[] = {
        {"*.*", DOS_ATTR_NORMAL, {"BAT1MAIL.VLT", "MAIL1IDX.VLT", "a.b", "lower.vlt", "readme"}},
        {"*.*", DOS_ATTR_DIR, {"BAT1MAIL.VLT", "MAIL1IDX.VLT", "SUBDIR", "a.b", "lower.vlt", "readme"}},
        {"*.VLT", DOS_ATTR_NORMAL, {"BAT1MAIL.VLT", "MAIL1IDX.VLT", "lower.vlt"}},
        {"*", DOS_ATTR_NORMAL, {"readme"}},                  // no dot: no extension
        {"????????", DOS_ATTR_NORMAL, {"readme"}},           // "?" matches the padding
        {"MAIL?IDX.*", DOS_ATTR_NORMAL, {"MAIL1IDX.VLT"}},
        {"B*ZZZ.V*", DOS_ATTR_NORMAL, {"BAT1MAIL.VLT"}},     // "*" ends the part
        {"*.?", DOS_ATTR_NORMAL, {"a.b", "readme"}},        // blank extension too
        {"bat1mail.vlt", DOS_ATTR_NORMAL, {"BAT1MAIL.VLT"}},
        {"README.", DOS_ATTR_NORMAL, {"readme"}},            // a bare dot: no extension
        {"a.", DOS_ATTR_NORMAL, {}},                          // a.b has one
        {"LONGFILE.TXT", DOS_ATTR_NORMAL, {}},               // not 8.3 on disk: never seen
        {"LongFileName.txt", DOS_ATTR_NORMAL, {}},
        {"SUBDIR", DOS_ATTR_NORMAL, {}},
        {"\\subdir\\*.TXT", DOS_ATTR_NORMAL, {"inner.txt"}},
        {"C:SubDir/I*.*", DOS_ATTR_NORMAL, {"inner.txt"}},
        {"NOSUCH\\*.*", DOS_ATTR_NORMAL, {}},
    };
    for (auto &c : cases) EXPECT_EQ(c.want, find_all(c.pattern, c.attrib)) << c.pattern;
}

TEST_F(PlatformDos, FindNextSurvivesDeletingWhatItFound) {
    for (const char *n : {"A.VLT", "B.VLT", "C.VLT", "D.VLT"}) put(n, "");
    dos_find f;
    int found = 0;
    for (int r = dos_findfirst("*.VLT", &f, DOS_ATTR_NORMAL); r == 0; r = dos_findnext(&f)) {
        // Deleting during the search must not make it skip or repeat a name, as could happen if it
        // kept a position in a directory that shrinks under it.
        EXPECT_EQ(0, dos_delete(f.name));
        found++;
    }
    EXPECT_EQ(4, found);
    EXPECT_EQ(-1, dos_findfirst("*.VLT", &f, DOS_ATTR_NORMAL));
}

static void set_mtime(const std::string &path, time_t t) {
    // Sets the access and the modification time together, in seconds since 1970 UTC.
    struct utimbuf u = {t, t};
    ASSERT_EQ(0, utime(path.c_str(), &u));
}

TEST_F(PlatformDos, FindGivesSizeAndPackedLocalTime) {
    put("KESTRAL.BBS", "12345");
    // A packed date is year - 1980, month and day, so 2023 gives 43; a packed time is hour, minute
    // and half the seconds, so second 30 and second 31 both give 15. In a TZ value the sign is
    // reversed: EAST-2 is two hours ahead of UTC, which turns 13:45 into 15:45. A year before 1980
    // can't be stored and becomes 1 January 1980 at midnight.
    struct { const char *tz; time_t stamp; uint16_t date, time; } cases[] = {
        {"UTC0", 1686836730, uint16_t(43 << 9 | 6 << 5 | 15), uint16_t(13 << 11 | 45 << 5 | 15)},   // 2023-06-15 13:45:30
        {"EAST-2", 1686836731, uint16_t(43 << 9 | 6 << 5 | 15), uint16_t(15 << 11 | 45 << 5 | 15)}, // local, odd second
        {"UTC0", 157766400, uint16_t(1 << 5 | 1), 0},                                               // 1975: clamped
    };
    for (auto &c : cases) {
        setenv("TZ", c.tz, 1);
        // Makes the C library take up the zone just set, before the local time is worked out.
        tzset();
        set_mtime(host("KESTRAL.BBS"), c.stamp);
        dos_find f;
        ASSERT_EQ(0, dos_findfirst("kestral.bbs", &f, DOS_ATTR_NORMAL));
        EXPECT_EQ(5, f.size);
        EXPECT_EQ(DOS_ATTR_NORMAL, f.attrib);
        EXPECT_EQ(c.date, f.date) << c.tz << " " << c.stamp;
        EXPECT_EQ(c.time, f.time) << c.tz << " " << c.stamp;
    }
}

static std::string host_cwd() {
    char buf[PATH_MAX];
    return getcwd(buf, sizeof buf) ? buf : "";
}

TEST_F(PlatformDos, CurrentDirectoryRoundTrip) {
    make_dir("root");
    make_dir("root/Twk");
    make_dir("outside");
    setenv("DOS_ROOT", host("root").c_str(), 1);
    char cwd[PATH_MAX];

    ASSERT_EQ(0, dos_chdir("\\TWK"));
    EXPECT_EQ(host("root/Twk"), host_cwd());
    ASSERT_EQ(0, dos_getcwd(cwd, sizeof cwd));
    // The answer carries the spelling on disk, Twk, and not the one passed to dos_chdir.
    EXPECT_STREQ("C:\\Twk", cwd);
    ASSERT_EQ(0, dos_chdir("C:\\"));
    ASSERT_EQ(0, dos_getcwd(cwd, sizeof cwd));
    EXPECT_STREQ("C:\\", cwd);

    ASSERT_EQ(0, chdir(host("outside").c_str()));
    ASSERT_EQ(0, dos_getcwd(cwd, sizeof cwd));
    // A directory outside the root is given as C: with two backslashes and the host path, the form
    // that path translation reads as a host path. It can therefore be handed back to dos_chdir, as
    // is done below.
    std::string want = "C:\\\\" + host("outside").substr(1);
    std::replace(want.begin(), want.end(), '/', '\\');
    EXPECT_EQ(want, cwd);
    ASSERT_EQ(0, dos_chdir("\\twk"));
    ASSERT_EQ(0, dos_chdir(cwd));
    EXPECT_EQ(host("outside"), host_cwd());

    // Filled beforehand, so the empty string afterwards shows that the failed call cleared the
    // buffer.
    char small[8] = "unset";
    EXPECT_EQ(-1, dos_getcwd(small, sizeof small));          // never cut short
    EXPECT_STREQ("", small);
    EXPECT_EQ(-1, dos_chdir("\\NOSUCH"));
    // Drives count from 0 for A, so 2 is C, matching the letter in the paths above.
    EXPECT_EQ(2, dos_getdrive());
}
