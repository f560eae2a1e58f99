// The area selection dialog: the allowance by speed and minutes, the group
// questions in both modes, the snapshot between runs and the save.
#include "tests/menu_test_support.h"
#include "config/caller_record.h"
#include "config/config.h"
#include "tests/harness/fault_files.h"

namespace {

const std::string CHOICE = "\r\nRead ALL Groups Available to You or SELECT Groups? (A/S) ";
const std::string NOTE =
    "\r\nNOTE:  You do not currently have a default selection of groups saved."
    "\r\n       In order to save one for future use, you must Select from all"
    "\r\n       groups and not from only groups with new mail.  If you do this"
    "\r\n       now, in the future you will only have to accept your defaults,"
    "\r\n       and the program will tell you how many new messages are waiting."
    "\r\n\n";
const std::string NEW_ONLY = "Select Only from Groups with New Mail? (Y/N) ";
const std::string SAVE = "\r\n\nSave these group selections as your \"default\"? (Y/N) ";

class AreaDialog : public MenuTest {};

// Answer A from a caller with saved groups: only the allowance, nothing
// asked, nothing stored.
TEST_F(AreaDialog, AllowanceBySpeedAndMinutes) {
    configure();
    struct Case { uint16_t privileged, baud; const char *minutes; int16_t limit;
                  const char *text; uint16_t want; };
    const Case cases[] = {
        {1, 9600, "60", 995, "As SysOp, You may Select up to 995 Messages\r\n", 995},
        {0, 0, "20", 995,
         "Local Access, with 20 Minutes Available, You may Select up to 1200 Messages\r\n"
         "However, the Maximum Allowed for the \"VLT\" Response Program is 995\r\n", 995},
        {0, 14400, "10", 995,
         "At 300 Baud, with 10 Minutes Available, You may Select up to 50 Messages\r\n", 50},
        {0, 38400, "137", 995,
         "At 38400 Baud, with 137 Minutes Available, You may Select up to 65760 Messages\r\n"
         "However, the Maximum Allowed for the \"VLT\" Response Program is 995\r\n", 995},
        {0, 9600, "10", 500,
         "At 9600 Baud, with 10 Minutes Available, You may Select up to 1200 Messages\r\n"
         "However, the Maximum Allowed for on this board for VLT Response is 500\r\n", 500},
        {0, 2400, "7 mins\r\n", 995,
         "At 2400 Baud, with 7 Minutes Available, You may Select up to 210 Messages\r\n", 210},
        // A negative minutes-left text counts as no time at all.
        {0, 1200, "-5", 995,
         "At 1200 Baud, with 0 Minutes Available, You may Select up to 0 Messages\r\n", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        call.privileged = c.privileged;
        call.caller_baud = c.baud;
        call.Limit = c.limit;
        str_copy(call.line12, sizeof call.line12, c.minutes);
        area(1, "General", "GENERAL", 4, 1, 1);
        fossil.sent.clear();
        type("xA");
        area_selection_dialog();
        EXPECT_EQ(fossil.sent, CHOICE + "\aALL\r\n\n" + c.text +
                  "You May Select More, but you would receive only the first " +
                  std::to_string(c.want) + " messages!\r\n");
        EXPECT_EQ(call.message_limit, c.want);
        EXPECT_EQ(call.area_table[1].accessible, 1);
        EXPECT_EQ(call.area_table[1].default_group, 1);
    }
    EXPECT_FALSE(file_exists("TWK_CONF.SYS"));
}

// Answer A from a caller with no saved groups: there is nothing to pack
// and no Pack entry to come; he is told so after the allowance, and what
// to do instead.  His selection is left as it was.
TEST_F(AreaDialog, AllWithoutSavedGroupsSaysWhatToDo) {
    area(1, "General", "GENERAL", 4);
    type("A");
    area_selection_dialog();
    EXPECT_EQ(fossil.sent, CHOICE + "ALL\r\n\n" +
              "At 9600 Baud, with 60 Minutes Available, You may Select up to 7200 Messages\r\n"
              "However, the Maximum Allowed for the \"VLT\" Response Program is 995\r\n"
              "You May Select More, but you would receive only the first 995 messages!\r\n"
              "\r\nNOTE:  ALL packs only the groups of your saved \"default\" selection, and you"
              "\r\n       have none saved yet: there is nothing to pack, and the main menu has"
              "\r\n       no Pack entry.  Choose Areas again, answer S to SELECT your groups,"
              "\r\n       and save them as your \"default\": then you can Pack."
              "\r\n");
    EXPECT_EQ(call.area_table[1].accessible, 1);
    EXPECT_EQ(call.area_table[1].default_group, 0);
    EXPECT_FALSE(file_exists("TWK_CONF.SYS"));
}

TEST_F(AreaDialog, SelectAllGroupsAndSave) {
    call.privileged = 1;
    write_caller_file(true);            // a record without saved defaults
    call.caller.area_flags[12] = 0xC000;
    open_log();
    area(1, "General", "GENERAL_CHAT", 3);
    area(2, "Closed", "CLOSED", 1, 0);  // failed the security pass
    area(7, "", "", 0);                 // no such group
    area(200, "Last", "LAST_ONE", 0);
    type("S" "N" "?Y" "Y" "Y");
    area_selection_dialog();
    EXPECT_EQ(fossil.sent,
              CHOICE + "Select\r\n\n" +
              "As SysOp, You may Select up to 995 Messages\r\n"
              "You May Select More, but you would receive only the first 995 messages!\r\n" +
              NOTE + NEW_ONLY + "NO\r\n\nDo you want:" +
              "\r\nGroup 1 - \"General\" (Y/N/?) ? "
              "\r\nArea Description is 'GENERAL_CHAT' - Select? (Y/N) \aYes"
              "\r\nGroup 200 - \"Last\" (Y/N/?) ? Yes" +
              SAVE + "Yes!\r\n");
    // Group 200 is chosen for this call but has no bit to be saved in.
    EXPECT_EQ(call.area_table[200].accessible, 1);
    EXPECT_EQ(call.area_table[200].default_group, 1);
    EXPECT_EQ(call.area_table[2].default_group, 0);
    caller_record stored = stored_caller();
    EXPECT_EQ(stored.area_flags[0], 0x000F | 1 << 5);   // marker and area 1
    for (int w = 1; w < 12; w++) EXPECT_EQ(stored.area_flags[w], 0) << w;
    EXPECT_EQ(stored.area_flags[12], 0xC000);           // protocol kept, no area bits
    ds_close_all();
    std::string log = read_file("SYSTEM.LOG");
    EXPECT_NE(log.find("  TWK **CONFIG** User Selected 1 Message Areas\r\n"), std::string::npos) << log;
}

// New-mail-only: groups without new mail are neither asked nor kept, and
// the running total is shown after each Yes.
TEST_F(AreaDialog, NewMailOnlyWithColours) {
    call.ansi_enabled = 1;
    call.privileged = 1;
    configure();
    area(1, "General", "GENERAL", 3, 1, 1);
    area(2, "Quiet", "QUIET", 0, 1, 1);
    area(3, "Files", "FILES", 2, 1, 0);
    type("SYYYN");
    area_selection_dialog();
    const std::string tail = fossil.sent.substr(fossil.sent.find("\x1b[35m"));
    EXPECT_EQ(tail,
              "\x1b[35m\x1b[31m" + NEW_ONLY + "\x1b[37mYes\x1b[33m\x1b[36m\r\n\nDo you want:\x1b[33m"
              "\r\nGroup 1 - (\x1b[0;1;5m3\x1b[0;1;33m New) \"\x1b[31mGeneral\x1b[33m\" (Y/N/?) ? "
              "\x1b[37mYes\x1b[33m (\x1b[0;1;5m3\x1b[0;1;33m Selected)"
              "\r\nGroup 3 - (\x1b[0;1;5m2\x1b[0;1;33m New) \"\x1b[31mFiles\x1b[33m\" (Y/N/?) ? "
              "\x1b[37mYes\x1b[33m (\x1b[0;1;5m5\x1b[0;1;33m Selected)"
              "\x1b[37m" + SAVE + "NO\r\n");
    EXPECT_EQ(call.start_prompt_skipped, 1);
    EXPECT_EQ(call.area_table[2].accessible, 0);
    EXPECT_EQ(call.area_table[2].default_group, 0);
    EXPECT_EQ(call.area_table[3].default_group, 1);
    EXPECT_FALSE(file_exists("TWK_CONF.SYS"));
}

// Every run starts from the groups that were open at the first run, and
// the new-mail-only answer is taken afresh.
TEST_F(AreaDialog, LaterRunsStartFromTheSnapshot) {
    call.privileged = 1;
    configure();
    area(1, "General", "GENERAL", 0);
    area(2, "Netmail", "NETMAIL", 5);
    type("SYNN");
    area_selection_dialog();
    EXPECT_EQ(call.area_table[1].accessible, 0);
    EXPECT_EQ(call.area_table[2].accessible, 0);
    fossil.sent.clear();
    type("SNYNN");
    area_selection_dialog();
    EXPECT_NE(fossil.sent.find("\r\nGroup 1 - \"General\" (Y/N/?) ? Yes"), std::string::npos);
    EXPECT_NE(fossil.sent.find("\r\nGroup 2 - \"Netmail\" (Y/N/?) ? NO"), std::string::npos);
    EXPECT_EQ(call.start_prompt_skipped, 0);
    EXPECT_EQ(call.area_table[1].accessible, 1);
}

TEST_F(AreaDialog, CtrlCEndsTheRunAtEveryPrompt) {
    const char *scripts[] = {"\x03", "S\x03", "SN\x03", "SNY\x03"};
    for (const char *keys : scripts) {
        SCOPED_TRACE(keys);
        call.privileged = 1;
        area(1, "General", "GENERAL", 1);
        type(keys);
        EXPECT_EQ(exit_code_of([] { area_selection_dialog(); }), 255);
    }
}

// The CONFIG line goes with a record written: a store that fails logs its
// own error instead.
TEST_F(AreaDialog, FailedSaveLogsNoConfigLine) {
    call.privileged = 1;
    write_caller_file(true);
    const std::string before = read_file("TWK_CONF.SYS");
    open_log();
    area(1, "General", "GENERAL", 3);
    type("SNYY");
    fault_files faults;
    faults.fail_write_at = 1;               // the record's write; the log's come after it
    {
        fault_files_scope scope(faults);
        area_selection_dialog();
    }
    EXPECT_EQ(read_file("TWK_CONF.SYS"), before);
    ds_close_all();
    std::string log = read_file("SYSTEM.LOG");
    EXPECT_EQ(log.find("**CONFIG**"), std::string::npos) << log;
    EXPECT_NE(log.find("  TWK **ERROR** Caller record not saved"), std::string::npos) << log;
}

// A caller without a record is registered by the save; the registration
// writes its own log line instead of the CONFIG one.
TEST_F(AreaDialog, SaveRegistersANewCaller) {
    call.privileged = 1;
    write_caller_file(false);
    str_copy(call.caller.caller_name, sizeof call.caller.caller_name, "NEW CALLER");
    open_log();
    area(3, "General", "GENERAL", 1);
    type("SNYY");
    area_selection_dialog();
    EXPECT_EQ(call.record_pos, CALLER_RECORD_SIZE);
    EXPECT_EQ(stored_caller().area_flags[0], 0x000F | 1 << 7);
    ds_close_all();
    std::string log = read_file("SYSTEM.LOG");
    EXPECT_EQ(log.find("**CONFIG**"), std::string::npos) << log;
    EXPECT_NE(log.find("TWK **NEW USER** Assigned to Point # 1"), std::string::npos) << log;
}

}  // namespace
