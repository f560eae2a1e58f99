// Offline commands in QWK reply packets, in process with the real UNPACK
// and archivers: replies to the door's CONTROLNAME or QMAIL and TODOOR.EXT
// lines change the caller's groups for this call and save them as his
// default as the area dialog would (only groups he may read, packer and
// protocol kept), move a group's pointer where the base keeps one per
// group, and are never posted as mail.  What the caller is told and what
// TWK_CONF.SYS holds afterwards are checked against the independent
// writer's encoding.
#include "tests/reply_import_fixture.h"
#include "tests/harness/base_check.h"
#include "config/config.h"
#include <cctype>
#include <set>

namespace {

rep_reply command(const std::string &to, int conference, const std::string &subject,
                  std::vector<std::string> lines = {}) {
    rep_reply r;
    r.to = to;
    r.conference = conference;
    r.subject = subject;
    r.lines = std::move(lines);
    return r;
}

struct command_case {
    const char *what;
    std::vector<rep_reply> replies;
    std::string todoor;                 // TODOOR.EXT; empty: the packet has none
    std::set<int> groups;               // his groups afterwards (this call's and saved)
    std::string told;                   // what the caller sees, whole
};

void PrintTo(const command_case &c, std::ostream *os) { *os << c.what; }

std::vector<command_case> command_cases() {
    const std::string none = "Groups added: 0, dropped: 0\r\n";
    return {
        {"ADD to the door's name, in the conference it concerns", {command("TARNWICK", 2, "ADD")}, "", {1, 2},
         "Replies posted: 0\r\nGroups added: 1, dropped: 0\r\n"},
        {"DROP to QMAIL, in any case, blanks around", {command("qmail", 1, " drop ")}, "", {},
         "Replies posted: 0\r\nGroups added: 0, dropped: 1\r\n"},
        {"the other personality's name is the door's too", {command("Brelland", 6, "Add")}, "", {1, 6},
         "Replies posted: 0\r\nGroups added: 1, dropped: 0\r\n"},
        // DROP ALL, then a range: the areas of it he may not read are
        // refused; what follows the reader's tear line is no command.
        {"CONFIG lines to QMAIL",
         {command("QMAIL", 0, "CONFIG", {"DROP ALL", "", "add 2-6", " ", "--- MultiMail/Linux v0.52", "ADD 1"})},
         "", {2, 4, 6},
         "Replies posted: 0\r\nGroups added: 3, dropped: 1\r\n"
         "Group commands refused (no such group, or not open to you): 2\r\n"},
        {"TODOOR.EXT as MultiMail writes it", {}, "AREA 1 D\r\nAREA 2 a\r\n", {2},
         "Replies posted: 0\r\nGroups added: 1, dropped: 1\r\n"},
        {"a reader that drops all and adds back the groups it keeps", {command("QMAIL", 0, "CONFIG", {"DROP ALL",
         "ADD 1", "ADD 6"})}, "", {1, 6}, "Replies posted: 0\r\nGroups added: 1, dropped: 0\r\n"},
        {"commands refused",
         {command("TARNWICK", 3, "ADD"), command("TARNWICK", 5, "ADD"), command("TARNWICK", 9, "ADD"),
          command("TARNWICK", 200, "ADD"), command("TARNWICK", 2, "HELLO"), command("TARNWICK", 2, "DROP 5"),
          command("TARNWICK", 2, "ADD YOURS"), command("QMAIL", 0, "CONFIG", {"ADD x", "ADD 7-2", "DROP 2 3"})},
         "AREA 2 z\r\nSUBSCRIBE 2\r\nAREA 0 a\r\n", {1},
         "Replies posted: 0\r\n" + none +
             "Group commands refused (no such group, or not open to you): 4\r\n"
             "Group commands refused (group 200 cannot be kept as a default): 1\r\n"
             "Group commands refused (not understood): 8\r\n"},
    };
}

class ReplyCommandCases : public ReplyCommands, public ::testing::WithParamInterface<command_case> {};

TEST_P(ReplyCommandCases, ChangeHisGroupsAsTheAreaDialogWould) {
    const command_case &c = GetParam();
    start_with_record();
    std::string before_base = base(), before_conf = read_file("TWK_CONF.SYS");
    std::vector<std::pair<std::string, std::string>> more;
    if (!c.todoor.empty()) more.push_back({"TODOOR.EXT", c.todoor});
    upload("NIGHTOWL.REP", rep_id_msg("NIGHTOWL", c.replies), "zip", more);
    EXPECT_EQ(fossil.sent, c.told);
    EXPECT_EQ(call_groups(), c.groups);
    for (int k : c.groups) EXPECT_EQ(call.area_table[k].accessible, 1) << k;
    bool changed = c.groups != std::set<int>{1};
    EXPECT_TRUE(read_file("TWK_CONF.SYS") == (changed ? conf_with(c.groups) : before_conf));
    EXPECT_TRUE(base() == before_base) << "a command is never posted";
    EXPECT_NE(log().find("TWK **CONFIG** Groups from the reader: "), std::string::npos) << log();
    EXPECT_TRUE(file_exists("TWK/NIGHTOWL.I00"));
}

INSTANTIATE_TEST_SUITE_P(Packets, ReplyCommandCases, ::testing::ValuesIn(command_cases()),
                         [](const ::testing::TestParamInfo<command_case> &i) {
                             std::string name;
                             for (const char *p = i.param.what; *p; p++)
                                 if (isalnum(uint8_t(*p))) name += *p;
                             return name;
                         });

// The log says what came, and the message beside the commands is posted.
TEST_F(ReplyCommands, MessagesBesideCommandsArePosted) {
    start_with_record();
    rep_reply message;
    upload("NIGHTOWL.REP", rep_id_msg("NIGHTOWL", {command("TARNWICK", 2, "ADD"), message,
                                                   command("TARNWICK", 9, "DROP")}));
    EXPECT_EQ(fossil.sent, "Replies posted: 1\r\nGroups added: 1, dropped: 0\r\n"
                           "Group commands refused (no such group, or not open to you): 1\r\n");
    std::vector<bbs_header> h = posted();
    ASSERT_EQ(h.size(), 1u);
    EXPECT_EQ(h[0].to, "ALICE WALKER");
    EXPECT_NE(log().find("TWK **CONFIG** Groups from the reader: 1 added, 0 dropped, 0 pointers moved, 1 refused"),
              std::string::npos)
        << log();
    EXPECT_TRUE(read_file("TWK_CONF.SYS") == conf_with({1, 2}));
}

// A caller without a saved selection gets one, marker and all, as the
// dialog's save gives it; his packer and protocol stay.
TEST_F(ReplyCommands, FirstSavedSelectionComesFromTheReader) {
    john.saved_defaults = false;
    john.areas = {};
    d.conf = std::vector<bbs_conf_record>{john};
    start_with_record();
    upload("NIGHTOWL.REP", rep_id_msg("NIGHTOWL", {}), "zip", {{"TODOOR.EXT", "AREA 6 a\r\n"}});
    EXPECT_EQ(fossil.sent, "Replies posted: 0\r\nGroups added: 1, dropped: 0\r\n");
    john.saved_defaults = true;
    EXPECT_TRUE(read_file("TWK_CONF.SYS") == conf_with({6}));
}

// Another board's packet is not this board's: none of its commands count
// (the caller is told it is another board's).
TEST_F(ReplyCommands, CommandsInAnotherBoardsPacketAreNeverApplied) {
    start_with_record();
    std::string conf = read_file("TWK_CONF.SYS");
    upload("OTHER.REP", rep_id_msg("OTHERBBS", {command("TARNWICK", 2, "ADD")}), "zip",
           {{"TODOOR.EXT", "AREA 1 D\r\n"}});
    EXPECT_EQ(fossil.sent, "Reply packet OTHER.REP refused: a reply packet for another board (OTHERBBS), not this one\r\n"
                           "Nothing of it was posted, so keep your copy of it: do not delete it.\r\n");
    EXPECT_EQ(call_groups(), std::set<int>{1});
    EXPECT_TRUE(read_file("TWK_CONF.SYS") == conf);
    EXPECT_TRUE(file_exists("TWK/OTHER.REP"));
    EXPECT_EQ(log().find("Groups from the reader"), std::string::npos);
}

// RESET moves a group's pointer in LASTREAD.BBS and for this call; area 1
// holds messages 1 and 3, area 2 messages 2 and 20.
TEST_F(ReplyCommands, ResetMovesTheGroupsPointer) {
    d.users[1].last_read.fill(20);
    defaults = {1};
    known_caller = true;
    start_with_record();
    ASSERT_EQ(call.start_message, 21);
    upload("NIGHTOWL.REP",
           rep_id_msg("NIGHTOWL", {command("TARNWICK", 2, "RESET -1"), command("QMAIL", 0, "CONFIG", {"RESET 6 7"})}),
           "zip", {{"TODOOR.EXT", "RESET 1 1\r\n"}});
    EXPECT_EQ(fossil.sent, "Replies posted: 0\r\nGroups added: 0, dropped: 0\r\nGroup pointers moved: 3\r\n");
    std::array<uint16_t, 200> lr = bbs_read_lastread(dir, 1);
    EXPECT_EQ(lr[0], 1) << "the last message of area 1 new again";
    EXPECT_EQ(lr[1], 2);
    EXPECT_EQ(lr[5], 7);
    EXPECT_EQ(lr[2], 20) << "others untouched";
    EXPECT_EQ(call.last_read[0], 1);
    EXPECT_EQ(call.start_message, 2) << "this call's pack takes his group 1 from after message 1";
}

// Each move reads the base's index: a packet of a thousand RESETs for a
// group moves its pointer once, where the last of them puts it.
TEST_F(ReplyCommands, EachGroupsPointerMovesOnceWhereItsLastCommandPutsIt) {
    d.users[1].last_read.fill(20);
    defaults = {1};
    known_caller = true;
    start_with_record();
    std::string todoor;
    for (int i = 0; i < 1000; i++) todoor += "RESET 1 2\r\n";
    todoor += "RESET 1 1\r\nRESET 2 1\r\n";
    upload("NIGHTOWL.REP", rep_id_msg("NIGHTOWL", {command("TARNWICK", 1, "RESET 3")}), "zip",
           {{"TODOOR.EXT", todoor}});
    EXPECT_EQ(fossil.sent, "Replies posted: 0\r\nGroups added: 0, dropped: 0\r\nGroup pointers moved: 2\r\n");
    std::array<uint16_t, 200> lr = bbs_read_lastread(dir, 1);
    EXPECT_EQ(lr[0], 1);
    EXPECT_EQ(lr[1], 2);
    EXPECT_EQ(call.start_message, 2);
    EXPECT_NE(log().find("0 added, 0 dropped, 2 pointers moved, 0 refused"), std::string::npos) << log();
}

TEST_F(ReplyCommands, ResetIsRefusedWithOnePointerForAllGroups) {
    d.lastread_switch = false;
    start_with_record();
    std::string lastread = read_file("LASTREAD.BBS");
    upload("NIGHTOWL.REP", rep_id_msg("NIGHTOWL", {command("TARNWICK", 1, "RESET")}), "zip",
           {{"TODOOR.EXT", "RESET 2 5\r\nAREA 2 a\r\n"}});
    EXPECT_EQ(fossil.sent, "Replies posted: 0\r\nGroups added: 1, dropped: 0\r\n"
                           "Group pointers not moved (this board keeps one pointer for all groups): 2\r\n");
    EXPECT_TRUE(read_file("LASTREAD.BBS") == lastread);
}

}  // namespace
