// The preferences menu: its screen, the packer and protocol choices and what
// they do to word 12 of the caller's record.
#include "tests/menu_test_support.h"
#include "config/caller_record.h"
#include "config/config.h"

namespace {

const std::string TITLE_TWK = "\262\261\260\261\262 TWK Configuration \262\261\260\261\262";
const std::string ENTRIES =
    "\n  [A]reas to Read Selection\r\n  [P]acking Method Select\r\n"
    "  [T]ransfer Protocol Select\r\n\n  [M]ain Tarnwick Menu\r\n\n    ";

std::string screen(const std::string &defaults) {
    return "\r\n\n" + TITLE_TWK + "\r\n" + defaults + "\r\n" + ENTRIES;
}

class PreferencesMenu : public MenuTest {};

TEST_F(PreferencesMenu, EmptyWordShowsNothingChosenAndOnlyMLeaves) {
    type(std::string("\x03Q") + "M");
    preferences_menu();
    EXPECT_EQ(fossil.sent, screen("\nNo Protocol Selected and No Packer Selected") + "\a\aMain Menu\r\n");
}

TEST_F(PreferencesMenu, BrellandNames) {
    call.personality = PERSONALITY_BRL;
    call.caller.area_flags[12] = 0xA000;     // Y-modem, PKZIP
    type("M");
    preferences_menu();
    EXPECT_EQ(fossil.sent,
              "\r\n\n\262\261\260\261\262 BRL Configuration \262\261\260\261\262\r\n"
              "\nDefaults are Y-MODEM with PKZIP\r\n"
              "\n  [A]reas to Read Selection\r\n  [P]acking Method Select\r\n"
              "  [T]ransfer Protocol Select\r\n\n  [M]ain BRL Menu\r\n\n    Main Menu\r\n");
}

TEST_F(PreferencesMenu, PackerChoiceTextsAndRedraw) {
    call.caller.area_flags[12] = 0x3000;     // LHARC
    write_caller_file(true);
    type("PxZM");
    preferences_menu();
    EXPECT_EQ(fossil.sent,
              screen("\nNo Protocol Selected with LHARC") +
              "Packing Method\r\n\n\nCurrent Packer Selected is LHARC\n\r\n"
              "Please select from the following compaction techniques:\r\n\n"
              "  PK[Z]ip (best!)\r\n  PK[A]rc (good)\r\n  [L]HArc (slow!)\r\n\n"
              "\aCompression -=> PKZIP\n\r\n" +
              screen("\nNo Protocol Selected with PKZIP") + "Main Menu\r\n");
}

TEST_F(PreferencesMenu, ProtocolChoiceTexts) {
    call.caller.area_flags[12] = 0xC000;     // Z-modem
    write_caller_file(true);
    type("TSM");
    preferences_menu();
    EXPECT_EQ(fossil.sent,
              screen("\nDefaults are Z-MODEM and No Packer Selected") +
              "Ttransfer Protocol\r\n\n\nDefault Protocol is Currently Set to Z-MODEM\n\r\n"
              "Please select from the following transfer protocols:\r\n\n"
              "  [X]modem (slow!)\r\n  [Y]modem (better)\r\n  [Z]modem (best!)\r\n  [S]elect later\r\n\n"
              "Selected at download time\n\r\n" +
              screen("\nNo Protocol Selected and No Packer Selected") + "Main Menu\r\n");
}

// Each choice changes only its own two bits of word 12, in memory and in
// the stored record; the area bits and the marker stay.
TEST_F(PreferencesMenu, ChoicesChangeOnlyTheirBits) {
    struct Case { uint16_t word0, word12; const char *keys; uint16_t want12; const char *confirm; };
    const Case cases[] = {
        {0x000F, 0x3000, "PZ", 0x2000, "Compression -=> PKZIP\n"},   // PKZIP after LHARC
        {0x000F, 0x1000, "PL", 0x3000, "Compression -=> LHARC\n"},   // LHARC after PKARC
        {0x000F, 0x2000, "PA", 0x1000, "Compression -=> PKARC\n"},
        {0x000F, 0xC000, "TS", 0x0000, "Selected at download time\n"},  // S after Z
        {0xFFFF, 0xFFFF, "TX", 0x7FFF, "Protocol -=> X-MODEM\n"},
        {0xFFFF, 0x0FFF, "TY", 0x8FFF, "Protocol -=> Y-MODEM\n"},
        {0x1230, 0x4ABC, "TZ", 0xCABC, "Protocol -=> Z-MODEM\n"},
        {0x1230, 0xCABC, "PZ", 0xEABC, "Compression -=> PKZIP\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.keys);
        call.caller.area_flags[0] = c.word0;
        call.caller.area_flags[5] = 0x5A5A;
        call.caller.area_flags[12] = c.word12;
        write_caller_file(true);
        fossil.sent.clear();
        type(std::string(c.keys) + "M");
        preferences_menu();
        EXPECT_EQ(call.caller.area_flags[12], c.want12);
        EXPECT_EQ(call.caller.area_flags[0], c.word0);
        EXPECT_EQ(call.caller.area_flags[5], 0x5A5A);
        caller_record stored = stored_caller();
        EXPECT_EQ(stored.area_flags[12], c.want12);
        EXPECT_EQ(stored.area_flags[0], c.word0);
        EXPECT_NE(fossil.sent.find(c.confirm), std::string::npos);
    }
}

TEST_F(PreferencesMenu, NewCallerIsRegisteredByHisFirstChoice) {
    write_caller_file(false);
    str_copy(call.caller.caller_name, sizeof call.caller.caller_name, "NEW CALLER");
    open_log();
    type("PZM");
    preferences_menu();
    const std::string registration =
        "\r\nOne moment please - New User - Rewriting File...."
        "\r\nYou have been assigned point # 1....\r\n"
        "Compression -=> PKZIP\n";
    EXPECT_NE(fossil.sent.find(registration), std::string::npos) << fossil.sent;
    EXPECT_EQ(call.record_pos, CALLER_RECORD_SIZE);
    EXPECT_EQ(read_file("TWK_CONF.SYS").size(), 3u * CALLER_RECORD_SIZE);
    EXPECT_EQ(stored_caller().area_flags[12], 0x2000);
}

}  // namespace
