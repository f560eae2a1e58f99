// The defaults screen with its Proceed? prompt, the main menu and the pack
// preamble.
#include "tests/menu_test_support.h"
#include "door/door.h"
#include "config/caller_record.h"
#include <cstdlib>
#include <sys/stat.h>

namespace {

// Plays keys into the defaults screen, the main menu and the pack preamble, and compares what the
// caller receives byte for byte, colour codes and bells included. The constants are the pieces of
// the menu, and menu() joins them into one complete drawing, so a case only names the items it
// expects. Results that are not text are read from the shared call state, from files in the
// scratch directory, or from the exit code that exit_code_of catches.
const std::string TITLE = "\262\261\260\261\262 Tarnwick v 1.20 \262\261\260\261\262\r\n";
const std::string NOTICE =
    "Pack your new mail here, read and answer it offline, and send\r\n"
    "your replies back on your next call.\r\n";
// Each item but the last ends with the indent of the item after it, and QUIT ends with the indent
// before the echo of the key. Joining items in menu order therefore gives the exact layout.
const std::string CONFIGURE = "[C]onfigure Areas and Protocol\r\n      ";
// Where a caller without saved groups would see Pack: why he does not.
const std::string NO_PACK_YET = "[C]onfigure Areas and Protocol\r\n"
                                "       (No Pack yet: choose C, then A and S, pick your groups and save them)\r\n      ";
const std::string PACK = "[P]ack Messages for Download\r\n      ";
const std::string UPLOAD = "[U]pload Your Response Mailbag\r\n\n      ";
const std::string QUIT = "[Q]uit Tarnwick\r\n\n      ";

// The text of one drawing up to the point where the answer is echoed; a test appends that echo
// itself.
std::string menu(const std::string &items) {
    return "\n\r\n" + TITLE + "\r\n" + NOTICE + "\r\n\n      " + items;
}

// The defaults screen also writes its group list to call.summary_file, so that must be open first.
// BAT1MAIL.VLT is there to show whether a clean-up ran.
class DefaultsScreen : public MenuTest {
protected:
    void SetUp() override {
        MenuTest::SetUp();
        call.summary_file = ds_open("SUMMARY1.VLT", "wb");
        write_file("BAT1MAIL.VLT", "");
    }
};

// A tag is cut or padded to 16 characters, and three blanks follow it unless it is the fourth on
// its line. Groups 1 to 5 bring 1+2+3+4+5 = 15 messages; the 40 of group 6 stay out of both the
// list and the total. The '?' is no valid answer and only rings the bell.
TEST_F(DefaultsScreen, GroupsFourToALine) {
    configure();
    call.caller.area_flags[12] = 0xA000;     // Y-modem, PKZIP
    const char *tags[] = {"", "ONE", "TWO", "THREE_IS_LONGER_THAN_SIXTEEN", "FOUR", "FIVE"};
    for (int k = 1; k <= 5; k++) area(k, tags[k], tags[k], uint16_t(k), 1, 1);
    area(6, "Six", "SIX", 40, 1, 0);        // not a default group
    type("?N");
    defaults_screen();
    const std::string groups =
        "ONE                TWO                THREE_IS_LONGER_   FOUR            ";
    EXPECT_EQ(fossil.sent,
              "\r\n\nDefault Protocol = Y-MODEM     Compression Selected = PKZIP\r\n\n"
              "Default Message Groups (highlighted groups currently have new messages)\r\n\n" +
              groups + "\r\nFIVE               \r\n"
              "\r\n15 messages with Default Groups - Proceed? [& Logoff?] (Y/N/L) \aNo\r\n");
    // Closed first so that the whole list is in the file when it is read back.
    ds_close(call.summary_file);
    EXPECT_EQ(read_file("SUMMARY1.VLT"),
              "\n\nDefault Message Groups\n\n" + groups + "\nFIVE               \n");
    EXPECT_EQ(call.auto_pack, 0);
    EXPECT_EQ(call.start_prompt_skipped, 0);
}

// With ANSI on, bold (1m) marks ONE with its 2 new messages, and TWO with none is sent after a
// plain reset (0m).
TEST_F(DefaultsScreen, HighlightsGroupsWithNewMail) {
    call.ansi_enabled = 1;
    configure();
    area(1, "One", "ONE", 2, 1, 1);
    area(2, "Two", "TWO", 0, 1, 1);
    type("N");
    defaults_screen();
    EXPECT_EQ(fossil.sent,
              "\x1b[33m\r\n\r\n\nDefault Message Groups (highlighted groups currently have new messages)\r\n\n"
              "\x1b[0m\x1b[1mONE                \x1b[0mTWO                \x1b[1m\r\n"
              "\x1b[33m\r\n2 messages with Default Groups - Proceed? [& Logoff?] (Y/N/L) No\r\n");
}

// Y and L both skip the start prompt and switch on auto-pack, and both move start_message from 500
// back to scan_start, 120. N leaves it at 500. L also asks for the logoff, and its lower-case key
// works too.
TEST_F(DefaultsScreen, ProceedAnswers) {
    struct Case { const char *key; const char *reply; uint16_t skipped, logoff; };
    const Case cases[] = {
        {"N", "No\r\n", 0, 0},
        {"Y", "YES!\r\n\n", 1, 0},
        {"l", "Bye!\r\n\n", 1, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key);
        // The answers leave their results in call, so each case begins with a reset. That is why
        // the port and the configured state are set again inside the loop.
        call_state_reset();
        call.current_port = 0;
        configure();
        call.start_message = 500;
        call.scan_start = 120;
        fossil.sent.clear();
        type(c.key);
        defaults_screen();
        EXPECT_EQ(fossil.sent, std::string("\r\n\r\n\nDefault Message Groups (highlighted groups "
                                           "currently have new messages)\r\n\n"
                                           "\r\n0 messages with Default Groups - Proceed? [& Logoff?] (Y/N/L) ") +
                                   c.reply);
        EXPECT_EQ(call.auto_pack, c.skipped);
        EXPECT_EQ(call.start_prompt_skipped, c.skipped);
        EXPECT_EQ(call.logoff_requested, c.logoff);
        EXPECT_EQ(call.start_message, c.skipped ? 120 : 500);
    }
}

// Ctrl-C ends the run at once; the door's clean-up does not run, so the
// bundle files stay.
TEST_F(DefaultsScreen, CtrlCEndsWithoutCleanUp) {
    configure();
    type("\x03");
    EXPECT_EQ(exit_code_of([] { defaults_screen(); }), 255);
    EXPECT_TRUE(file_exists("BAT1MAIL.VLT"));
}

// The protocol flags and a default group with new mail are present, but configure() is not called,
// and that alone keeps the screen silent. auto_pack starts at 1 to show that it is cleared even
// so.
TEST_F(DefaultsScreen, NotConfiguredSeesNothing) {
    call.caller.area_flags[12] = 0xF000;
    area(1, "One", "ONE", 2, 1, 1);
    call.auto_pack = 1;
    defaults_screen();
    EXPECT_EQ(fossil.sent, "");
    EXPECT_EQ(call.auto_pack, 0);
}

class MainMenu : public MenuTest {};

// Upload is offered only to a configured caller on a remote port. Without saved groups the menu is
// the same on both kinds of call.
TEST_F(MainMenu, ItemsByCallerAndCall) {
    struct Case { bool configured; uint16_t port; std::string items; };
    const Case cases[] = {
        {true, 0, CONFIGURE + PACK + UPLOAD + QUIT},
        {true, LOCAL_PORT, CONFIGURE + PACK + QUIT},
        {false, 0, NO_PACK_YET + QUIT},
        {false, LOCAL_PORT, NO_PACK_YET + QUIT},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.items);
        call.caller.area_flags[0] = c.configured ? SAVED_DEFAULT_MARKER : 0;
        call.current_port = c.port;
        fossil.sent.clear();
        fossil.screen.clear();
        // 0x1071 is scan code 0x10 above the character 0x71, 'q'. On a local call keys come from
        // local_keys and the menu goes to the screen, not to the line.
        if (c.port == LOCAL_PORT) fossil.local_keys = {0x1071};   // q
        else type("q");
        EXPECT_EQ(exit_code_of([] { main_menu(); }), 0);
        EXPECT_EQ(c.port == LOCAL_PORT ? fossil.screen : fossil.sent, menu(c.items) + "Quit!\r\n");
    }
}

// The other personality changes the name in the title, with its own padding, and in the Quit item,
// so TITLE and QUIT cannot be used here.
TEST_F(MainMenu, BrellandTitleAndQuit) {
    call.personality = PERSONALITY_BRL;
    type("Q");
    EXPECT_EQ(exit_code_of([] { main_menu(); }), 0);
    EXPECT_EQ(fossil.sent,
              "\n\r\n\262\261\260\261\262  Brelland v 1.20  \262\261\260\261\262\r\n\r\n" + NOTICE +
              "\r\n\n      " + NO_PACK_YET + "[Q]uit Brelland\r\n\n      Quit!\r\n");
}

// A caller who is not configured may not Pack (the menu says why), but U
// still uploads.
TEST_F(MainMenu, NotConfiguredBellsPButStillUploads) {
    setenv("DOS_ROOT", dir.c_str(), 1);         // \TWK, where replies land, is there
    mkdir((dir + "/TWK").c_str(), 0755);
    fossil.remote_keys = "P" "U" "Q" "Q";     // the second Q leaves the upload menu
    EXPECT_EQ(exit_code_of([] { main_menu(); }), 0);
    unsetenv("DOS_ROOT");
    // P adds nothing but the bell before U is echoed.
    const std::string first = menu(NO_PACK_YET + QUIT) + "\aUpload MailBag\r\n\n";
    // An assertion, because the substr that follows would throw if less than this had been sent.
    ASSERT_EQ(fossil.sent.substr(0, first.size()), first);
    const std::string rest = fossil.sent.substr(first.size());
    EXPECT_NE(rest.find("Select a transfer protocol"), std::string::npos) << rest;
    // Leaving the upload menu comes back to a freshly drawn main menu, where the remaining Q
    // quits.
    const std::string end = menu(NO_PACK_YET + QUIT) + "Quit!\r\n";
    EXPECT_EQ(rest.substr(rest.size() - end.size()), end);
}

// Quitting ends with code 2 once an upload was done in this call, otherwise 0. The bundle file is
// written anew for each case because the clean-up before the exit deletes it.
TEST_F(MainMenu, QuitExitCodesAfterCleanUp) {
    struct Case { uint16_t upload_done; int code; };
    for (Case c : {Case{0, 0}, Case{1, 2}}) {
        call.upload_done = c.upload_done;
        call.ansi_enabled = 1;
        write_file("BAT1MAIL.VLT", "");
        fossil.sent.clear();
        type("Q");
        EXPECT_EQ(exit_code_of([] { main_menu(); }), c.code);
        EXPECT_NE(fossil.sent.find("\x1b[37mQuit!\r\n\x1b[0;37;40m"), std::string::npos);
        EXPECT_FALSE(file_exists("BAT1MAIL.VLT"));
    }
}

TEST_F(MainMenu, ConfigureRedrawsWithPack) {
    write_caller_file(true);
    open_log();
    call.privileged = 1;
    area(1, "General", "GENERAL", 1);
    // C, Areas, Select, all groups, Yes to General, save, back, Pack.
    type("C" "A" "S" "N" "Y" "Y" "M" "P");
    // P makes main_menu return instead of ending the program, so no exit code is caught here.
    main_menu();
    const std::string tail = menu(CONFIGURE + PACK + UPLOAD + QUIT) + "Pack Mail for Download\r\n\n";
    // Guards the unsigned subtraction in the next check, which would wrap if less had been sent.
    ASSERT_GE(fossil.sent.size(), tail.size());
    EXPECT_EQ(fossil.sent.substr(fossil.sent.size() - tail.size()), tail);
    EXPECT_NE(fossil.sent.find("Configure\r\n\n\r\n\n\262\261\260\261\262 TWK Configuration"), std::string::npos);
}

// This is the state a Y on the defaults screen leaves behind: no menu is drawn, and main_menu
// returns as if P had been pressed.
TEST_F(MainMenu, AutoPackReadsNoKey) {
    call.auto_pack = 1;
    configure();
    main_menu();
    EXPECT_EQ(fossil.sent, "Pack Mail for Download\r\n\n");
}

class PackPreamble : public MenuTest {
protected:
    void SetUp() override {
        MenuTest::SetUp();
        call.summary_file = ds_open("SUMMARY1.VLT", "wb");
        call.bat_file = ds_open("BAT1MAIL.VLT", "wb");
    }
};

// None and one have wordings of their own, and the total of 300 appears only in the third. 65535
// read as a signed 16-bit number is 65535 - 65536 = -1, which still gets the plural line.
TEST_F(PackPreamble, CountLines) {
    struct Case { uint16_t available; const char *line; };
    const Case cases[] = {
        {0, "There are *NO* New Messages Available to be Read by You Now...\r\n"},
        {1, "There is only One New Message Available to be Read by You Now...\r\n"},
        {2, "There are a Total of 300 New Messages - 2 Available to be Read by You\r\n"},
        // 16-bit counts print signed, as they always have
        {65535, "There are a Total of 300 New Messages - -1 Available to be Read by You\r\n"},
    };
    // Baud 0 means a local call, so the mailbag question is left out and the count line comes
    // first.
    call.caller_baud = 0;
    for (const Case &c : cases) {
        call.total_new = 300;
        call.available_count = c.available;
        fossil.sent.clear();
        pack_preamble();
        EXPECT_EQ(fossil.sent, std::string("\r\n") + c.line);
    }
    ds_close(call.summary_file);
    call.summary_file = nullptr;
    // The heading is 2 + 34 + 2 = 38 characters; what the four passes write after it is not
    // compared.
    EXPECT_EQ(read_file("SUMMARY1.VLT").substr(0, 38), "\n\nMessages that you selected to read\n\n");
}

// 'x' rings the bell and the question goes on waiting; N is echoed and the count line follows. In
// the second run Ctrl-C at the same question ends the program with 255.
TEST_F(PackPreamble, MailbagQuestionOnRemoteCalls) {
    call.available_count = 1;
    type("xN");
    pack_preamble();
    EXPECT_EQ(fossil.sent, "Do you have a Response Mailbag to Upload ? (Y/N) \aN\n\r\n"
                           "\r\nThere is only One New Message Available to be Read by You Now...\r\n");
    type("\x03");
    EXPECT_EQ(exit_code_of([] { pack_preamble(); }), 255);
}

// Only a group that is both accessible and a default one stays open. Group 2 is closed for not
// being a default, and group 3 shows that being a default does not grant access.
TEST_F(PackPreamble, NarrowsToDefaultGroups) {
    call.caller_baud = 0;
    area(1, "A", "A", 1, 1, 1);
    area(2, "B", "B", 1, 1, 0);
    area(3, "C", "C", 1, 0, 1);
    pack_preamble();
    EXPECT_EQ(call.area_table[1].accessible, 1);
    EXPECT_EQ(call.area_table[2].accessible, 0);
    EXPECT_EQ(call.area_table[3].accessible, 0);
}

}  // namespace
