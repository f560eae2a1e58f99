// A Blue Wave reader's area changes in its reply packet, in process with
// the real UNPACK and archivers: ID.OLC (either name of its global section,
// the Scan values in both spellings) or, from an older reader, ID.PDQ turn
// every area off and those it lists on, by the same policy as the QWK
// commands (only groups he may read, saved as the area dialog saves them,
// never posted).  A file that does not hold together, another board's
// packet or another caller's leaves TWK_CONF.SYS and the base as they were.
#include "tests/reply_import_fixture.h"
#include "tools/bluewave_reader.h"
#include <cctype>
#include <set>

namespace {

using files = std::vector<std::pair<std::string, std::string>>;

const std::string olc_head = "[Global Mail Host Configuration]\r\nAreaChanges = ON\r\n\r\n";

// An .OLC section for each tag, with its Scan value.
std::string olc(const std::vector<std::pair<std::string, std::string>> &areas, const std::string &head = olc_head) {
    std::string s = head;
    for (const auto &[tag, scan] : areas) s += "[" + tag + "]\r\nScan = " + scan + "\r\n\r\n";
    return s;
}

// An older reader's .PDQ: its header with the flags, then a 21-byte echo
// tag per area to turn on.
std::string pdq(uint16_t flags, const std::vector<std::string> &tags) {
    std::string s(678, '\0');
    s[676] = char(flags & 0xFF);
    s[677] = char(flags >> 8);
    for (const std::string &t : tags) {
        std::string rec = t;
        rec.resize(21, '\0');
        s += rec;
    }
    return s;
}

// A reply packet holding no reply, as MultiMail writes one when only the
// areas changed, with the area changes beside its .UPL.
files changes_packet(const files &changes, const std::string &login = "JOHN SMITH", const std::string &id = "NIGHTOWL") {
    files f = {{id + ".UPL", bw_encode_upl(login, "", {})}};
    f.insert(f.end(), changes.begin(), changes.end());
    return f;
}

struct change_case {
    const char *what;
    files members;
    std::set<int> groups;       // his groups afterwards, this call's and saved
    std::string told;           // what the caller sees, whole
    const char *name = "NIGHTOWL.NEW";
};

void PrintTo(const change_case &c, std::ostream *os) { *os << c.what; }

const std::string posted_none = "Replies posted: 0\r\n";
const std::string unchanged = posted_none + "Groups added: 0, dropped: 0\r\n";
const std::string not_understood = unchanged + "Group commands refused (not understood): 1\r\n";

std::vector<change_case> change_cases() {
    // Areas: 1 GENERAL (his), 2 ECHO_ONE, 3 SYSOPS_ONLY (above his level),
    // 5 FLAGGED (a flag he lacks), 6 EXTRA, 200 LAST_AREA.
    const std::string global = "[Global Mail Host Information]\r\n";
    return {
        {"MultiMail's .OLC: the kept areas listed, the dropped one absent",
         {{"NIGHTOWL.OLC", olc({{"ECHO_ONE", "ALL"}, {"EXTRA", "PERSALL"}})}}, {2, 6},
         posted_none + "Groups added: 2, dropped: 1\r\n"},
        {"the kit's section name and Pers+All, keys in any case, tabs, comments, LF lines",
         {{"NIGHTOWL.OLC", "; written by hand\r\n" + global + "\tareachanges\t=\tyes ; on\r\nMenuHotKeys=NO\r\n"
                           "[general]\nscan=Pers+All\n[Extra] ; one more\n  SCAN = all\n\x1A"}},
         {1, 6}, posted_none + "Groups added: 1, dropped: 0\r\n"},
        {"PersOnly: his own mail alone, which every area brings him",
         {{"NIGHTOWL.OLC", olc({{"GENERAL", "PERSONLY"}, {"EXTRA", "All"}})}}, {6},
         posted_none + "Groups added: 1, dropped: 1\r\n"},
        {"AreaChanges off: his groups as they were, nothing said",
         {{"NIGHTOWL.OLC", olc({{"EXTRA", "ALL"}}, global + "AreaChanges=OFF\r\n")}}, {1}, posted_none},
        {"no AreaChanges at all", {{"NIGHTOWL.OLC", olc({{"EXTRA", "ALL"}}, global + "ExpertMenus=ON\r\n")}}, {1},
         posted_none},
        {"an older reader's .PDQ", {{"NIGHTOWL.PDQ", pdq(0x0004, {"ECHO_ONE", "", "extra"})}}, {2, 6},
         posted_none + "Groups added: 2, dropped: 1\r\n"},
        {"a .PDQ without the area changes flag", {{"NIGHTOWL.PDQ", pdq(0x0001 | 0x0008, {"EXTRA"})}}, {1}, posted_none},
        {"the .OLC read, the .PDQ beside it not",
         {{"NIGHTOWL.OLC", olc({{"EXTRA", "ALL"}})}, {"NIGHTOWL.PDQ", pdq(0x0004, {"ECHO_ONE"})}}, {6},
         posted_none + "Groups added: 1, dropped: 1\r\n"},
        {"areas he may not read, none such, one that cannot be kept",
         {{"NIGHTOWL.OLC", olc({{"GENERAL", "ALL"}, {"SYSOPS_ONLY", "ALL"}, {"FLAGGED", "ALL"}, {"NO_SUCH", "ALL"},
                                {"LAST_AREA", "ALL"}, {std::string(21, 'A'), "ALL"}})}},
         {1},
         unchanged + "Group commands refused (no such group, or not open to you): 4\r\n"
                     "Group commands refused (group 200 cannot be kept as a default): 1\r\n"},
        // Files that do not hold together: one refusal, no area of them taken.
        {"an area without its Scan", {{"NIGHTOWL.OLC", olc_head + "[EXTRA]\r\n\r\n[GENERAL]\r\nScan=ALL\r\n"}}, {1},
         not_understood},
        {"the last area without its Scan", {{"NIGHTOWL.OLC", olc({{"GENERAL", "ALL"}}) + "[EXTRA]\r\n"}}, {1},
         not_understood},
        {"a Scan value of none of the kinds", {{"NIGHTOWL.OLC", olc({{"EXTRA", "SOME"}})}}, {1}, not_understood},
        {"two Scan lines in one area", {{"NIGHTOWL.OLC", olc_head + "[EXTRA]\r\nScan=ALL\r\nScan=PERSONLY\r\n"}}, {1},
         not_understood},
        {"AreaChanges neither on nor off", {{"NIGHTOWL.OLC", olc({{"EXTRA", "ALL"}}, global + "AreaChanges=MAYBE\r\n")}},
         {1}, not_understood},
        {"a key before any section", {{"NIGHTOWL.OLC", "AreaChanges=ON\r\n[EXTRA]\r\nScan=ALL\r\n"}}, {1},
         not_understood},
        {"a line without its '='", {{"NIGHTOWL.OLC", olc({{"EXTRA", "ALL"}}, global + "AreaChanges ON\r\n")}}, {1},
         not_understood},
        {"a section not closed", {{"NIGHTOWL.OLC", olc_head + "[EXTRA\r\nScan=ALL\r\n"}}, {1}, not_understood},
        {"a control character in a line", {{"NIGHTOWL.OLC", olc_head + "[EXTRA]\r\nScan=A\x01LL\r\n"}}, {1},
         not_understood},
        {"a .PDQ header cut short", {{"NIGHTOWL.PDQ", pdq(0x0004, {}).substr(0, 677)}}, {1}, not_understood},
        {"a .PDQ record cut short", {{"NIGHTOWL.PDQ", pdq(0x0004, {"EXTRA"}).substr(0, 678 + 10)}}, {1},
         not_understood},
    };
}

class BluewaveAreaChanges : public ReplyCommands, public ::testing::WithParamInterface<change_case> {
protected:
    void start_bluewave() {
        start_with_record();
        call.BlueWave = 1;
    }
    void upload_packet(const std::string &name, const files &members) {
        twk_listing before = {};
        list_twk(&before);
        ASSERT_TRUE(rep_archive(dir + "/TWK/" + name, "zip", members));
        import_now(&before);
        free_twk_listing(&before);
    }
};

TEST_P(BluewaveAreaChanges, ChangeHisGroupsAsTheAreaDialogWould) {
    const change_case &c = GetParam();
    start_bluewave();
    std::string before_base = base(), before_conf = read_file("TWK_CONF.SYS");
    upload_packet(c.name, changes_packet(c.members));
    EXPECT_EQ(fossil.sent, c.told);
    EXPECT_EQ(call_groups(), c.groups);
    bool changed = c.groups != std::set<int>{1};
    EXPECT_TRUE(read_file("TWK_CONF.SYS") == (changed ? conf_with(c.groups) : before_conf));
    EXPECT_TRUE(base() == before_base) << "an area change is never posted";
    bool commands = c.told != posted_none;
    EXPECT_EQ(log().find("TWK **CONFIG** Groups from the reader: ") != std::string::npos, commands) << log();
    EXPECT_TRUE(file_exists("TWK/NIGHTOWL.I00"));
}

INSTANTIATE_TEST_SUITE_P(Packets, BluewaveAreaChanges, ::testing::ValuesIn(change_cases()),
                         [](const ::testing::TestParamInfo<change_case> &i) {
                             std::string name;
                             for (const char *p = i.param.what; *p; p++)
                                 if (isalnum(static_cast<unsigned char>(*p))) name += *p;
                             return name + std::to_string(i.index);
                         });

// Area changes in a packet refused whole are never applied: another
// board's packet, one whose login name is another caller's, one without
// its list of replies.
class BluewaveRefusedPacket : public ReplyCommands {};

TEST_F(BluewaveRefusedPacket, ItsAreaChangesAreNeverApplied) {
    start_with_record();
    call.BlueWave = 1;
    std::string before_base = base(), before_conf = read_file("TWK_CONF.SYS");
    const files extra = {{"NIGHTOWL.OLC", olc({{"EXTRA", "ALL"}})}};
    struct {
        const char *name;
        files members;
        const char *told;
    } cases[] = {
        {"OTHERBBS.NEW", changes_packet({{"OTHERBBS.OLC", olc({{"EXTRA", "ALL"}})}}, "JOHN SMITH", "OTHERBBS"),
         "Reply packet OTHERBBS.NEW refused: a reply packet for another board (OTHERBBS), not this one\r\n"},
        {"NIGHTOWL.NEW", changes_packet(extra, "ALICE WALKER"),
         "Reply packet NIGHTOWL.NEW refused: another caller's packet (its login name is not yours)\r\n"},
        {"NIGHTOWL.NEW", files{extra[0]}, "Reply packet NIGHTOWL.NEW refused: no NIGHTOWL.UPL in it\r\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.told);
        twk_listing before = {};
        list_twk(&before);
        ASSERT_TRUE(rep_archive(dir + "/TWK/" + c.name, "zip", c.members));
        import_now(&before);
        free_twk_listing(&before);
        EXPECT_NE(fossil.sent.find(c.told), std::string::npos) << fossil.sent;
        EXPECT_EQ(fossil.sent.find("Groups"), std::string::npos) << fossil.sent;
        EXPECT_EQ(call_groups(), std::set<int>{1});
        EXPECT_TRUE(read_file("TWK_CONF.SYS") == before_conf);
        EXPECT_TRUE(base() == before_base);
        std::system(("rm -f '" + dir + "/TWK/'*").c_str());
    }
    EXPECT_EQ(log().find("**CONFIG**"), std::string::npos) << log();
}

}  // namespace
