// UNPACK, the stand-in that takes a reply packet's one member out of an
// uploaded archive, run as the door runs it, on archives of all three kinds
// made by the real archivers (what they will not write, renamed in place):
// one rule for every kind on names under a path, twice, with a control
// character or a link, and an archive cut short refused whole.
#include "tests/harness/call_harness.h"
#include "tests/harness/rep_packet.h"
#include "tools/bbs_writer.h"
#include <gtest/gtest.h>
#include <fstream>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const std::string member_text = "OWL" + std::string(125, ' ') + "The member's own bytes.";

struct unpack_dir {
    std::string dir = bbs_make_temp_dir("twkunpack");
    ~unpack_dir() { bbs_remove_dir(dir); }
    std::string archive() const { return dir + "/UP.REP"; }
    // UNPACK's exit status; *out what it left in OUT/OWL.MSG ("" none).
    int unpack(std::string *out = nullptr, const std::string &member = "OWL.MSG") const {
        mkdir((dir + "/OUT").c_str(), 0755);
        std::string cmd = "PATH='" TWK_SOURCE_DIR "/platform/bin:'\"$PATH\" UNPACK //" + archive() + " " + member +
                          " //" + dir + "/OUT 100000 2>/dev/null";
        int status = WEXITSTATUS(std::system(cmd.c_str()));
        std::string got;
        bbs_read_file(dir + "/OUT/OWL.MSG", &got);
        if (out) *out = got;
        unlink((dir + "/OUT/OWL.MSG").c_str());
        return status;
    }
};

bool write_bytes(const std::string &path, const std::string &bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), std::streamsize(bytes.size()));
    return bool(f);
}

const std::vector<std::string> all_kinds = {"zip", "arc", "lzh", "lzh2"};

struct member_case {
    const char *what;
    std::vector<std::string> names;                             // archived, each with member_text
    std::vector<std::pair<std::string, std::string>> renames;   // then renamed in place
    int status;
    std::set<std::string> kinds = {};                           // empty: every kind
};

// 0 taken; 1 not there; 4 under a path; 8 twice; 10 a control character.
const member_case member_cases[] = {
    {"the member alone", {"OWL.MSG"}, {}, 0},
    {"in another case, beside another file", {"Owl.Msg", "README.TXT"}, {}, 0},
    {"a longer name that ends in it", {"XOWL.MSG"}, {}, 1},
    {"not there", {"OTHER.MSG"}, {}, 1},
    {"under ../", {"XXXOWL.MSG"}, {{"XXXOWL.MSG", "../OWL.MSG"}}, 4},
    {"under ..\\", {"XXXOWL.MSG"}, {{"XXXOWL.MSG", "..\\OWL.MSG"}}, 4},
    {"under a drive", {"XXOWL.MSG"}, {{"XXOWL.MSG", "C:OWL.MSG"}}, 4},
    {"in a directory, as archived", {"SUB/OWL.MSG"}, {}, 4, {"zip", "lzh", "lzh2"}},
    {"under ../ beside the plain one", {"OWL.MSG", "XXXOWL.MSG"}, {{"XXXOWL.MSG", "../OWL.MSG"}}, 4},
    {"twice", {"OWL.MSG", "OWX.MSG"}, {{"OWX.MSG", "OWL.MSG"}}, 8},
    {"twice, in two cases", {"OWL.MSG", "owx.msg"}, {{"owx.msg", "owl.msg"}}, 8},
    {"a line break before it", {"XYOWL.MSG"}, {{"XYOWL.MSG", "X\nOWL.MSG"}}, 10},
    {"a line break after it", {"OWL.MSGX"}, {{"OWL.MSGX", "OWL.MSG\n"}}, 10, {"zip", "lzh", "lzh2"}},
    {"a line break beside the plain one", {"OWL.MSG", "XYOWL.MSG"}, {{"XYOWL.MSG", "X\nOWL.MSG"}}, 10},
    {"encrypted", {"OWL.MSG"}, {}, 7, {"zip-password"}},
};

TEST(Unpack, OneRuleForTheMemberInEveryKindOfArchive) {
    for (const member_case &c : member_cases) {
        const std::set<std::string> kinds = c.kinds.empty() ? std::set<std::string>(all_kinds.begin(), all_kinds.end())
                                                            : c.kinds;
        for (const std::string &kind : kinds) {
            SCOPED_TRACE(std::string(c.what) + ", " + kind);
            unpack_dir u;
            std::vector<std::pair<std::string, std::string>> files;
            for (const std::string &n : c.names) files.push_back({n, member_text});
            ASSERT_TRUE(rep_archive(u.archive(), kind, files));
            for (const auto &[from, to] : c.renames) ASSERT_TRUE(rep_rename_member(u.archive(), from, to));
            std::string out;
            EXPECT_EQ(u.unpack(&out), c.status);
            EXPECT_EQ(out, c.status == 0 ? member_text : "");
        }
    }
}

// A link is refused, whatever it points at: zip and LZH keep links (ARC has
// none).
TEST(Unpack, SymbolicLinkMemberIsRefused) {
    unpack_dir u;
    std::string work = u.dir + "/W";
    mkdir(work.c_str(), 0755);
    ASSERT_EQ(symlink("/etc/hostname", (work + "/OWL.MSG").c_str()), 0);
    ASSERT_EQ(std::system(("cd '" + work + "' && zip -qy '" + u.archive() + "' OWL.MSG").c_str()), 0);
    EXPECT_EQ(u.unpack(), 9) << "zip";
    ASSERT_TRUE(rep_lzh_symlink(u.archive(), "OWL.MSG", "/etc/hostname"));
    EXPECT_EQ(std::system(("lhasa v '" + u.archive() + "' | grep -q '^l'").c_str()), 0) << "lhasa sees a link";
    EXPECT_EQ(u.unpack(), 9) << "lzh";
}

// An upload cut short at any byte past the first few (which name no kind)
// is refused whole (11), even where the member itself arrived before the
// cut; the whole archive, also with an XMODEM upload's padding after it,
// is taken.
TEST(Unpack, ArchiveCutShortIsRefusedWhole) {
    for (const std::string &kind : all_kinds) {
        SCOPED_TRACE(kind);
        unpack_dir u;
        ASSERT_TRUE(rep_archive(u.archive(), kind, {{"OWL.MSG", member_text}, {"OTHER.TXT", "Second member."}}));
        std::string whole;
        ASSERT_TRUE(bbs_read_file(u.archive(), &whole));
        std::string out;
        EXPECT_EQ(u.unpack(&out), 0);
        EXPECT_EQ(out, member_text);
        for (size_t n = 7; n < whole.size(); n += n + 3 < whole.size() ? 3 : 1) {
            ASSERT_TRUE(write_bytes(u.archive(), whole.substr(0, n)));
            EXPECT_EQ(u.unpack(&out), 11) << "cut at " << n << " of " << whole.size();
            EXPECT_EQ(out, "");
        }
        ASSERT_TRUE(write_bytes(u.archive(), whole + std::string(128 - whole.size() % 128, '\x1A')));
        EXPECT_EQ(u.unpack(&out), 0) << "padded";
        EXPECT_EQ(out, member_text);
    }
}

}  // namespace
