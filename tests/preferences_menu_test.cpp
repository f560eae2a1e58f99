// The preferences menu: its screen, the packer and protocol choices and what
// they do to word 12 of the caller's record.
#include "tests/menu_test_support.h"
#include "config/caller_record.h"
#include "config/config.h"
#include "common/text.h"
#include <cstring>

namespace {

// Title line for the default personality, kept apart from the entries because the line with the
// caller's defaults comes between the two.
const std::string TITLE_TWK = "\262\261\260\261\262 TWK Configuration \262\261\260\261\262";
const std::string ENTRIES =
    "\n  [A]reas to Read Selection\r\n  [P]acking Method Select\r\n"
    "  [T]ransfer Protocol Select\r\n\n  [M]ain Tarnwick Menu\r\n\n    ";

// Builds the whole menu as one string, since the tests compare the output byte for byte. The
// defaults text brings its own leading newline, so a caller passes "\nNo Protocol..." and gets the
// blank line after the title.
std::string screen(const std::string &defaults) {
    return "\r\n\n" + TITLE_TWK + "\r\n" + defaults + "\r\n" + ENTRIES;
}

class PreferencesMenu : public MenuTest {};

// The two keys before M are not menu entries: each one rings the bell once and draws nothing,
// hence "\a\a" ahead of "Main Menu".
TEST_F(PreferencesMenu, EmptyWordShowsNothingChosenAndOnlyMLeaves) {
    type(std::string("\x03Q") + "M");
    preferences_menu();
    EXPECT_EQ(fossil.sent, screen("\nNo Protocol Selected and No Packer Selected") + "\a\aMain Menu\r\n");
}

TEST_F(PreferencesMenu, BrellandNames) {
    call.personality = PERSONALITY_BRL;
    // Top four bits 1010: the upper pair 10 is Y-modem, the lower pair 10 is PKZIP.
    call.caller.area_flags[12] = 0xA000;     // Y-modem, PKZIP
    type("M");
    preferences_menu();
    // Spelled out rather than built with screen(), because the personality changes both the title
    // and the [M]ain line.
    EXPECT_EQ(fossil.sent,
              "\r\n\n\262\261\260\261\262 BRL Configuration \262\261\260\261\262\r\n"
              "\nDefaults are Y-MODEM with PKZIP\r\n"
              "\n  [A]reas to Read Selection\r\n  [P]acking Method Select\r\n"
              "  [T]ransfer Protocol Select\r\n\n  [M]ain BRL Menu\r\n\n    Main Menu\r\n");
}

TEST_F(PreferencesMenu, PackerChoiceTextsAndRedraw) {
    call.caller.area_flags[12] = 0x3000;     // LHARC
    write_caller_file(true);
    // P opens the packer list, x is refused there with one bell and the list stays open, Z
    // chooses, and M leaves the redrawn menu.
    type("PxZM");
    preferences_menu();
    // The second screen must already name PKZIP, so the defaults line is made anew from word 12
    // after each choice.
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
    // S is a choice of its own: it clears the protocol pair, so the redrawn screen says no
    // protocol is selected.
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
    // word0 and word12 are the values before the menu runs, want12 is word 12 afterwards; keys
    // leaves out the closing M, which the loop adds.
    struct Case { uint16_t word0, word12; const char *keys; uint16_t want12; const char *confirm; };
    // The protocol is the top pair of bits (01 X, 10 Y, 11 Z) and the packer the pair below (01
    // PKARC, 10 PKZIP, 11 LHARC), 00 being none. The old pair has to be cleared first: LHARC
    // 0x3000 with PKZIP merely ORed in would stay 0x3000 instead of 0x2000. In 0xFFFF with X only
    // the top pair goes from 11 to 01, giving 0x7FFF.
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
        // A pattern in a word that no choice should touch, checked again after the menu.
        call.caller.area_flags[5] = 0x5A5A;
        call.caller.area_flags[12] = c.word12;
        write_caller_file(true);
        // Without this a confirmation left from an earlier case could satisfy the search below, as
        // two cases expect the same PKZIP line.
        fossil.sent.clear();
        type(std::string(c.keys) + "M");
        preferences_menu();
        EXPECT_EQ(call.caller.area_flags[12], c.want12);
        EXPECT_EQ(call.caller.area_flags[0], c.word0);
        EXPECT_EQ(call.caller.area_flags[5], 0x5A5A);
        // Read back from the file, so a choice changed only in memory fails here.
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
    // One string across both messages, so the search also proves the order: the caller is
    // registered first, then the choice is confirmed.
    const std::string registration =
        "\r\nOne moment please - New User - Rewriting File...."
        "\r\nYou have been assigned point # 1....\r\n"
        "Compression -=> PKZIP\n";
    EXPECT_NE(fossil.sent.find(registration), std::string::npos) << fossil.sent;
    // A byte offset: one record size means the second record, index 1, the same number the caller
    // is told.
    EXPECT_EQ(call.record_pos, CALLER_RECORD_SIZE);
    EXPECT_EQ(read_file("TWK_CONF.SYS").size(), 3u * CALLER_RECORD_SIZE);
    EXPECT_EQ(stored_caller().area_flags[12], 0x2000);
}

// With a QWK id the menu offers the kind of mail packet after the
// protocol: N and Q, and B with the BlueWave line too; the choice goes into
// the byte after the name and nothing else of the record.
TEST_F(PreferencesMenu, KindOfMailPacket) {
    const std::string entries_k =
        "\n  [A]reas to Read Selection\r\n  [P]acking Method Select\r\n"
        "  [T]ransfer Protocol Select\r\n  [K]ind of Mail Packet\r\n\n  [M]ain Tarnwick Menu\r\n\n    ";
    // Like screen(), but with the [K]ind line that appears once a QWK id is set.
    auto screen_k = [&](const std::string &defaults) { return "\r\n\n" + TITLE_TWK + "\r\n" + defaults + "\r\n" + entries_k; };
    const std::string none = "\nNo Protocol Selected and No Packer Selected";
    const std::string bundle = "  [N]ormal TWK Bundle (QWK Packet inside)\r\n";
    const std::string qwk = "  [Q]WK Packet alone (MYBBS.QWK)\r\n";
    const std::string bw = "  [B]lue Wave Packet alone (MYBBS.SU0, MYBBS.MO0... by the day)\r\n";
    // current is the kind in force and offered the lines that may be chosen, so a case without
    // BlueWave passes no [B] line.
    auto dialog = [&](const std::string &current, const std::string &offered) {
        return "Kind of Mail Packet\r\n\n\nCurrent Mail Packet: " + current +
               "\n\r\nPlease select the kind of mail packet you want:\r\n\n" + offered + "\n";
    };
    // kind and want are values of packet_kind: 0 the bundle, 1 QWK alone, 2 Blue Wave alone.
    struct Case { const char *what; bool bluewave; uint8_t kind; const char *keys; uint8_t want; std::string sent; };
    // In the first case K opens the list, B only rings the bell because BlueWave is off, and Q
    // stores 1. The bundle adds nothing to the defaults line, while the other kinds add " in ...
    // Packets".
    const Case cases[] = {
        {"QWK alone, B not offered", false, 0, "KBQ", 1,
         screen_k(none) + dialog("Normal TWK Bundle (QWK Packet inside)", bundle + qwk) + "\aMail Packet -=> QWK Packet\n\r\n" +
             screen_k(none + " in QWK Packets")},
        {"Blue Wave", true, 1, "KB", 2,
         screen_k(none + " in QWK Packets") + dialog("QWK Packet alone (MYBBS.QWK)", bundle + qwk + bw) +
             "Mail Packet -=> Blue Wave Packet\n\r\n" + screen_k(none + " in Blue Wave Packets")},
        {"back to the bundle", true, 2, "KN", 0,
         screen_k(none + " in Blue Wave Packets") + dialog("Blue Wave Packet alone (MYBBS.SU0, MYBBS.MO0... by the day)",
                                                           bundle + qwk + bw) +
             "Mail Packet -=> TWK Bundle\n\r\n" + screen_k(none)},
        {"a stored kind no longer offered shows as the bundle", false, 2, "KQ", 1,
         screen_k(none) + dialog("Normal TWK Bundle (QWK Packet inside)", bundle + qwk) + "Mail Packet -=> QWK Packet\n\r\n" +
             screen_k(none + " in QWK Packets")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        str_copy(call.qwk_id, sizeof call.qwk_id, "MYBBS");
        call.BlueWave = c.bluewave;
        call.caller.packet_kind = c.kind;
        call.caller.area_flags[0] = 0x123F;
        call.caller.area_flags[12] = 0;
        write_caller_file(true);
        // Taken from the file before the menu runs, as the reference for the whole-record
        // comparison below.
        caller_record before = stored_caller();
        fossil.sent.clear();
        type(std::string(c.keys) + "M");
        preferences_menu();
        EXPECT_EQ(fossil.sent, c.sent + "Main Menu\r\n");
        EXPECT_EQ(call.caller.packet_kind, c.want);
        caller_record stored = stored_caller();
        EXPECT_EQ(stored.packet_kind, c.want);
        // Puts the old kind back into the copy, so that the comparison covers every other byte of
        // the record.
        stored.packet_kind = before.packet_kind;
        EXPECT_EQ(memcmp(&stored, &before, sizeof stored), 0) << "no other field moves";
    }
}

// Without a QWK id, K is a key like any other.
TEST_F(PreferencesMenu, NoKindWithoutAFormat) {
    // A stored Blue Wave kind must not show in the defaults line either when there is no id.
    call.caller.packet_kind = 2;
    type("KM");
    preferences_menu();
    EXPECT_EQ(fossil.sent, screen("\nNo Protocol Selected and No Packer Selected") + "\aMain Menu\r\n");
}

}  // namespace
