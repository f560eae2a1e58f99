// The archiver stand-ins (platform/bin PKZIP, PKARC, LHARC) run as the door
// runs them: DOS paths in the file list, the check that every file is a
// member (a real archiver made to leave one out must be caught), and the
// archive's mode.  Archives are read back with the independent unpackers.
#include "tools/bbs_writer.h"
#include <gtest/gtest.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <strings.h>
#include <sys/stat.h>

namespace {

struct packer {
    const char *program, *command, *ext;
    const char *unpack;         // run in an empty directory, the archive's path appended
};

const packer packers[] = {
    {"PKZIP", "-a", ".ZIP", "unzip -q"},
    {"PKARC", "a", ".ARC", "nomarch"},
    {"LHARC", "a", ".LZH", "lhasa xq"},
};

const char STANDINS[] = TWK_SOURCE_DIR "/platform/bin";

std::string sh_quote(const std::string &s) { return "'" + s + "'"; }

// A drive root holding the BBS directory the archiver runs in.
class Archivers : public ::testing::Test {
protected:
    std::string root = bbs_make_temp_dir("twkarc");
    std::string bbs = root + "/BBS";
    std::string path = std::string(STANDINS) + ":" + getenv("PATH");

    void SetUp() override {
        mkdir(bbs.c_str(), 0755);
        put("BBS/BAT1MAIL.VLT", "messages");
        put("BBS/USER1.VLT", "user record");
    }
    void TearDown() override { bbs_remove_dir(root); }
    void put(const std::string &name, const std::string &bytes) {
        std::ofstream(root + "/" + name, std::ios::binary) << bytes;
    }
    // Runs "PROGRAM COMMAND BAT1MAIL WORDS..." in the BBS directory under
    // the umask, with `env` (NAME=VALUE words) added; its exit status.
    int pack(const packer &p, const std::string &words, const std::string &umask = "022",
             const std::string &env = "") {
        std::string cmd = "cd " + sh_quote(bbs) + " && umask " + umask + " && DOS_ROOT=" + sh_quote(root) +
                          " PATH=" + sh_quote(path) + " " + env + " " + p.program + " " + p.command + " BAT1MAIL " + words +
                          " >/dev/null 2>&1";
        int status = std::system(cmd.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string archive(const packer &p) { return bbs + "/BAT1MAIL" + p.ext; }
    // A member unpacked by the independent unpacker, its name in any case
    // ("" when missing).
    std::string member(const packer &p, const std::string &name) {
        std::string out = root + "/unpacked";
        std::string cmd = "rm -rf " + sh_quote(out) + " && mkdir " + sh_quote(out) + " && cd " + sh_quote(out) + " && " +
                          p.unpack + " " + sh_quote(archive(p)) + " >/dev/null 2>&1";
        if (std::system(cmd.c_str()) != 0) return "";
        std::string bytes;
        for (const auto &e : std::filesystem::directory_iterator(out))
            if (strcasecmp(e.path().filename().c_str(), name.c_str()) == 0) bbs_read_file(e.path(), &bytes);
        return bytes;
    }
};

// A BBSID file given with a DOS path, relative or below the drive root,
// found whatever the case of its directory and name; the member is stored
// without the directory.
TEST_F(Archivers, DosPathsInTheFileList) {
    mkdir((bbs + "/id").c_str(), 0755);
    put("BBS/id/BbsId.txt", "relative");
    mkdir((root + "/Id").c_str(), 0755);
    put("Id/bbsid.TXT", "below the root");
    struct { const char *word, *bytes; } rows[] = {
        {"'ID\\BBSID.TXT'", "relative"},
        {"'\\ID\\BBSID.TXT'", "below the root"},
        {"'C:\\id\\bbsid.txt'", "below the root"},
        {"'C:ID\\BBSID.TXT'", "relative"},
    };
    for (const packer &p : packers) {
        for (const auto &r : rows) {
            SCOPED_TRACE(std::string(p.program) + " " + r.word);
            std::remove(archive(p).c_str());
            EXPECT_EQ(pack(p, std::string("'BAT1*.VLT' 'USER1.VLT' ") + r.word), 0);
            EXPECT_EQ(member(p, "BBSID.TXT"), r.bytes);
            EXPECT_EQ(member(p, "USER1.VLT"), "user record");
        }
    }
}

// The real archivers behind a wrapper that leaves out the argument named by
// DROP: every stand-in must see the member missing, also when its name is
// part of another member's name or of the listing's own words.
TEST_F(Archivers, LeftOutMemberIsCaught) {
    std::string wrappers = root + "/wrappers";
    mkdir(wrappers.c_str(), 0755);
    for (const char *prog : {"zip", "arc", "jlha"}) {
        std::string w = wrappers + "/" + prog;
        std::ofstream(w) << "#!/bin/bash\nargs=()\nfor a in \"$@\"; do [ \"$a\" = \"${DROP:-}\" ] || args+=(\"$a\"); done\n"
                            "exec /usr/bin/" << prog << " \"${args[@]}\"\n";
        chmod(w.c_str(), 0755);
    }
    path = std::string(STANDINS) + ":" + wrappers + ":" + getenv("PATH");
    put("BBS/R1.VLT", "r1");
    put("BBS/TOTAL", "bbsid");
    struct { const char *drop; int status; } rows[] = {{"", 0}, {"R1.VLT", 1}, {"TOTAL", 1}, {"USER1.VLT", 1}};
    for (const packer &p : packers) {
        for (const auto &r : rows) {
            SCOPED_TRACE(std::string(p.program) + " without " + r.drop);
            std::remove(archive(p).c_str());
            EXPECT_EQ(pack(p, "USER1.VLT R1.VLT TOTAL", "022", "DROP=" + std::string(r.drop)), r.status);
        }
    }
}

// The archive is readable like the door's other files: the mode a new file
// gets under the umask.
TEST_F(Archivers, ArchiveModeFollowsTheUmask) {
    struct { const char *umask; mode_t mode; } rows[] = {{"022", 0644}, {"027", 0640}, {"077", 0600}};
    for (const packer &p : packers) {
        for (const auto &r : rows) {
            SCOPED_TRACE(std::string(p.program) + " umask " + r.umask);
            std::remove(archive(p).c_str());
            ASSERT_EQ(pack(p, "'*.VLT'", r.umask), 0);
            struct stat st;
            ASSERT_EQ(stat(archive(p).c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, r.mode);
        }
    }
}

}  // namespace
