// The area table: AREAS.BBS lines, the name and tag derivations, the
// netmail area, the last-read pointers (per area or from USERS.BBS), and the
// FLAG and LEVEL checks of the security pass.
#include "tests/msgbase_fixture.h"
#include "msgbase/hudson.h"
#include "comm/comm.h"
#include <algorithm>

namespace {

// A line is taken only when it has a number from 1 to 200, white space and then a tag; the tag
// ends at the next white space. A number with no tag after it is refused, with or without trailing
// blanks, and so is a number far too large for an int.
TEST(AreaTable, AreasBbsLines) {
    struct { const char *line; int area; const char *tag; } cases[] = {
        {"12 SOME_TAG\r\n", 12, "SOME_TAG"},
        {"  5\tTAG more words ignored\n", 5, "TAG"},
        {"200 LAST", 200, "LAST"},
        {"0 FOO", 0, nullptr},
        {"201 FOO", 0, nullptr},
        {"-3 FOO", 0, nullptr},
        {"; comment", 0, nullptr},
        {"7", 0, nullptr},
        {"7   \r\n", 0, nullptr},
        {"99999999999999 FOO", 0, nullptr},
        {"", 0, nullptr},
    };
    for (const auto &c : cases) {
        int area = 0;
        char tag[51] = "unchanged";
        bool ok = parse_areas_line(c.line, &area, tag, sizeof tag);
        EXPECT_EQ(ok, c.tag != nullptr) << c.line;
        // EXPECT_EQ does not stop the round, so this guard keeps the comparisons to rounds where a
        // result was both wanted and given. A refused line promises nothing about the two outputs.
        if (ok && c.tag) {
            EXPECT_EQ(area, c.area) << c.line;
            EXPECT_STREQ(tag, c.tag) << c.line;
        }
    }
    int area;
    char tag[51];
    // The tag is cut to the buffer: 60 characters into 51 bytes leaves 50 and the terminator. The
    // ASSERT matters because area and tag start out uninitialised here.
    ASSERT_TRUE(parse_areas_line(("3 " + std::string(60, 'X')).c_str(), &area, tag, sizeof tag));
    EXPECT_EQ(std::string(tag), std::string(50, 'X'));
}

class AreaTableFiles : public MsgbaseTest {};

// Area 4 appears twice so that AREAS.BBS holds two lines for it, and the later line wins. A tag
// from the file keeps its case (mixed_Tag), while one made from the name is put in capitals with
// underscores for blanks. An area with a tag but no name takes the first 16 characters of the tag
// as its name, and the netmail area gets NETMAIL for both, whatever the files say.
TEST_F(AreaTableFiles, NamesAndTags) {
    bbs_area replaced = area(4, "Four");
    replaced.areas_line = "4 FIRST_TAG";
    bbs_area replacing;
    replacing.number = 4;
    replacing.name = "Four";
    replacing.areas_line = "4 SECOND_TAG";
    d.areas = {area(1, "Local Chat"), area(12, "", "SOME_VERY_LONG_ECHO_TAG"), area(3, "Mixed Name", "mixed_Tag"),
               replaced, replacing, area(9, "Twenty Characters Nm", ""), area(30, "Netmail Here", "NET_TAG"),
               area(31, "", "")};
    d.netmail_area = 30;
    start_call();
    struct { int area; const char *name, *tag; } want[] = {
        {1, "Local Chat", "LOCAL_CHAT"},
        {12, "SOME_VERY_LONG_E", "SOME_VERY_LONG_ECHO_TAG"},
        {3, "Mixed Name", "mixed_Tag"},
        {4, "Four", "SECOND_TAG"},
        {9, "Twenty Characters", "TWENTY_CHARACTERS"},     // from the name as cut to 17
        {30, "NETMAIL", "NETMAIL"},
        {31, "", ""},
        {0, "", ""},
    };
    for (const auto &w : want) {
        EXPECT_STREQ(call.area_table[w.area].short_name, w.name) << w.area;
        EXPECT_STREQ(call.area_table[w.area].tag, w.tag) << w.area;
    }
}

// An echo area is one that AREAS.BBS names, whatever the table derived
// (a tag made from the name, the netmail area's); odd lines name nothing.
// The answers are those of the file as it was when the table was loaded.
TEST_F(AreaTableFiles, EchoAreasAreTheOnesAreasBbsNames) {
    const std::string long_line = "3 " + std::string(300, 'L') + "\r\n";
    struct { const char *what; const char *areas_bbs; std::vector<int> echo; } cases[] = {
        {"missing", nullptr, {}},
        {"empty", "", {}},
        {"odd lines", "; comment\r\n0 ZERO\r\n201 BIG\r\n-3 NEG\r\n7\r\n7   \r\n  5\tFIVE more\r\n"
                      "12 TWELVE\r\n12 AGAIN\r\n200 LAST", {5, 12, 200}},
        {"a line longer than the reader takes", long_line.c_str(), {3}},
    };
    // The description d lives through all rounds, so the omit list has to be emptied each time, or
    // the "missing" round would leave AREAS.BBS out of the later ones too.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        d.areas = {area(1, "Local Chat"), area(5, "Five"), area(30, "Netmail Here")};
        d.netmail_area = 30;
        d.omit.clear();
        if (!c.areas_bbs) d.omit = {"AREAS.BBS"};
        write_base();
        // Written after write_base so that the raw text of the case replaces the lines made from
        // the area list.
        if (c.areas_bbs) write_file("AREAS.BBS", c.areas_bbs);
        take_caller();
        load_area_table();
        write_file("AREAS.BBS", "1 CHANGED\r\n");         // read at the load, not at each question
        // The range runs one past each end of the table's areas, -1, 0 and 201 included, because
        // the question must answer no for those numbers as well.
        for (int n = -1; n <= 201; n++) {
            bool want = std::find(c.echo.begin(), c.echo.end(), n) != c.echo.end();
            EXPECT_EQ(area_is_echo(n), want) << n;
        }
        // A second load has to forget the first: area 5 was an echo area in the "odd lines" round
        // and must not remain one once the file names only area 1.
        load_area_table();
        EXPECT_TRUE(area_is_echo(1));
        EXPECT_FALSE(area_is_echo(5));
    }
}

TEST_F(AreaTableFiles, NameLengthByteBeyondItsFieldIsClamped) {
    d.areas = {area(2, "Name")};
    write_base();
    std::string cfg = read_file("CONFIG.BBS");
    // Area records are stored from area 1, so area 2 is at index 1. Its length byte is set to 200
    // for a field of 20 characters; trusting it would pull the following record into the name. The
    // table then keeps 17 characters, in the name and in the tag made from it.
    size_t rec = CFG_AREAS + AREA_RECORD_SIZE * 1;
    cfg[rec] = char(200);
    cfg.replace(rec + 1, 20, std::string(20, 'N'));
    write_file("CONFIG.BBS", cfg);
    take_caller();
    load_area_table();
    EXPECT_STREQ(call.area_table[2].short_name, std::string(17, 'N').c_str());
    EXPECT_STREQ(call.area_table[2].tag, std::string(17, 'N').c_str());
}

// With CONFIG.BBS gone the last-read switch counts as off, so each area gets the caller's
// USERS.BBS pointer, 77. LASTREAD.BBS is left out as well: had the load tried to open it, the run
// would have ended with code 9.
TEST_F(AreaTableFiles, MissingConfigGivesAnEmptyTableAndTheSwitchOff) {
    d.areas = {area(1, "General", "GENERAL")};
    d.omit = {"CONFIG.BBS", "AREAS.BBS", "LASTREAD.BBS"};
    d.users[1].highest_read = 77;
    write_base();
    take_caller();
    load_area_table();
    for (int n = 0; n <= 200; n++) EXPECT_EQ(call.area_table[n].short_name[0], 0) << n;
    EXPECT_FALSE(lastread_switch_on());
    EXPECT_EQ(call.last_read[0], 77);
    EXPECT_EQ(call.last_read[199], 77);
    EXPECT_EQ(call.lastread_file, nullptr);
}

// Without the whole CONFIG.BBS the door knows no area's levels: an open
// area (levels 0) that AREAS.BBS names stays shut to callers, only the
// sysop passes, and the log says why.
TEST_F(AreaTableFiles, ConfigMissingOrShortShutsTheGroups) {
    // A cut of 0 leaves the file whole. The other sizes end it five bytes into the first area
    // record and one byte before its end: even the smallest shortage counts as not having the
    // file.
    struct { const char *name; bool omit; size_t cut; bool caller_passes; } cases[] = {
        {"missing", true, 0, false},
        {"cut inside the area records", false, CFG_AREAS + 5, false},
        {"one byte short", false, CONFIG_BBS_SIZE - 1, false},
        {"whole", false, 0, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        d.areas = {area(1, "General", "GENERAL")};
        d.lastread_switch = false;
        d.omit.clear();
        if (c.omit) d.omit = {"CONFIG.BBS"};
        write_base();
        if (c.cut) write_file("CONFIG.BBS", read_file("CONFIG.BBS").substr(0, c.cut));
        // The log is emptied in each round so that a message found below belongs to this round,
        // and it is closed before it is read.
        write_file("SYSTEM.LOG", "");
        open_system_log();
        take_caller();
        load_area_table();
        close_system_log();
        // The tag comes from AREAS.BBS and survives the loss of CONFIG.BBS, so the group is shut
        // by the level check and not by a missing name.
        EXPECT_STREQ(call.area_table[1].tag, "GENERAL");
        call.privileged = false;
        EXPECT_EQ(area_level_passes(1), c.caller_passes);
        call.privileged = true;
        EXPECT_TRUE(area_level_passes(1));
        bool logged = read_file("SYSTEM.LOG").find("CONFIG.BBS missing or short") != std::string::npos;
        EXPECT_EQ(logged, !c.caller_passes);
    }
}

// User 1 is the caller, and index k of last_read belongs to area k + 1. The 999 in user 0's record
// would show up if the wrong record were read.
TEST_F(AreaTableFiles, LastReadRecordOfTheCaller) {
    d.users[1].last_read[0] = 10;
    d.users[1].last_read[6] = 70;
    d.users[1].last_read[199] = 2000;
    d.users[0].last_read[0] = 999;
    start_call();
    EXPECT_EQ(call.last_read[0], 10);
    EXPECT_EQ(call.last_read[6], 70);
    EXPECT_EQ(call.last_read[199], 2000);
    EXPECT_EQ(call.last_read[1], 0);
    EXPECT_NE(call.lastread_file, nullptr);     // kept open for the last-read step
}

// The caller's record number is 1 but the file holds record 0 only, so the 10 never reaches the
// disk. The load goes on with zeros instead of ending the run, unlike a file that cannot be
// opened.
TEST_F(AreaTableFiles, LastReadRecordBeyondTheEndLeavesZeros) {
    d.lastread_records = 1;                     // only the sysop's record
    d.users[1].last_read[0] = 10;
    start_call();
    for (int k = 0; k < 200; k++) ASSERT_EQ(call.last_read[k], 0) << k;
}

// LASTREAD.BBS is absent on purpose: with the switch on, that would end the run with code 9, so
// reaching the loop shows that it was not needed.
TEST_F(AreaTableFiles, SwitchOffCopiesUsersPointerAndNeverOpensLastRead) {
    d.lastread_switch = false;
    d.omit = {"LASTREAD.BBS"};
    d.users[1].highest_read = 345;
    start_call();
    for (int k = 0; k < 200; k++) ASSERT_EQ(call.last_read[k], 345) << k;
    EXPECT_EQ(call.lastread_file, nullptr);
}

TEST_F(AreaTableFiles, MissingLastReadWithTheSwitchOnEndsWithCode9) {
    d.omit = {"LASTREAD.BBS"};
    write_base();
    take_caller();
    EXPECT_EQ(exit_code_of([] { load_area_table(); }), 9);
    EXPECT_EQ(fossil.sent, "\r\n**ERROR 9** Unable to Open LASTREAD.BBS\r\n");
}

// Area 1 demands 81h (flags 1) and 02h (flags 2) in set 1, area 2 10h in set 4.
TEST_F(AreaTableFiles, FlagCheckNeedsEveryFlagOfBothFields) {
    bbs_area a1 = area(1, "One"), a2 = area(2, "Two");
    a1.flags1[0] = 0x81;
    a1.flags2[0] = 0x02;
    a2.flags2[3] = 0x10;
    d.areas = {a1, a2};
    write_base();
    take_caller();
    load_area_table();
    // Set 83h holds 81h and 02h, so area 1 passes; 81h lacks the 02h of the second field and 03h
    // lacks the 80h of the first, so both fail. Area 3 demands no flags and cannot fail.
    struct { uint8_t set1, set4; bool fail1, fail2; } cases[] = {
        {0x83, 0x00, false, true}, {0xFF, 0x10, false, false}, {0x81, 0x10, true, false},
        {0x03, 0xFF, true, false}, {0x00, 0x00, true, true},
    };
    for (const auto &c : cases) {
        // The checks read the user record at the time of the call, so changing its bytes after the
        // load is enough; set 4 is three bytes after set 1.
        call.user_record[UR_FLAGS] = c.set1;
        call.user_record[UR_FLAGS + 3] = c.set4;
        EXPECT_EQ(area_flags_fail(1), c.fail1) << int(c.set1);
        EXPECT_EQ(area_flags_fail(2), c.fail2) << int(c.set4);
        EXPECT_FALSE(area_flags_fail(3));
    }
}

TEST_F(AreaTableFiles, LevelCheckAgainstBothLevels) {
    bbs_area a = area(1, "One");
    a.level1 = 10;
    a.level2 = 50;
    d.areas = {a};
    write_base();
    take_caller();
    load_area_table();
    // Both levels must be met, so 20 passes the 10 but fails the 50. Level 65535 has to pass,
    // which needs an unsigned comparison: as a signed 16-bit number it would be -1.
    struct { uint16_t level; bool privileged, pass; } cases[] = {
        {20, false, false}, {50, false, true}, {9, false, false}, {65535, false, true}, {0, true, true},
    };
    for (const auto &c : cases) {
        call.security_level = c.level;
        call.privileged = c.privileged;
        EXPECT_EQ(area_level_passes(1), c.pass) << c.level;
    }
}

// Failing default groups lose their flag with one message each; failing
// other areas vanish silently; passing areas add their new messages.
TEST_F(AreaTableFiles, SecurityPassTakesFailingAreasAway) {
    // Area 4 fails both checks and still gives one message, the FLAG one, because the flags are
    // tested first. Area 2 fails without being a default group, so nothing is sent about it.
    bbs_area flag_default = area(1, "FlagDef"), flag_other = area(2, "FlagOther");
    bbs_area level_default = area(3, "LevelDef"), level_and_flag = area(4, "Both");
    flag_default.flags1[0] = flag_other.flags1[0] = level_and_flag.flags1[1] = 0x01;
    level_default.level2 = level_and_flag.level1 = 500;
    d.areas = {flag_default, flag_other, level_default, level_and_flag, area(5, "Open"), area(6, "Open too")};
    d.caller.level = 100;
    write_base();
    take_caller();
    load_area_table();
    for (int a : {1, 3, 4, 5}) call.area_table[a].default_group = 1;
    for (int n = 1; n <= 6; n++) call.area_table[n].new_count = uint16_t(n * 10);
    security_pass();
    EXPECT_EQ(fossil.sent,
              "\r\nFLAG Fails Security Check: You no longer have access to group 1..."
              "\r\nLEVEL Fails Security Check: You no longer have access to group 3..."
              "\r\nFLAG Fails Security Check: You no longer have access to group 4...");
    // OR-ing the fields makes one comparison cover them: the result is 0 only when each of them is
    // 0.
    for (int n = 1; n <= 4; n++) {
        const area_entry &e = call.area_table[n];
        EXPECT_EQ(e.short_name[0] | e.tag[0], 0) << n;
        EXPECT_EQ(e.new_count | e.accessible | e.default_group, 0) << n;
    }
    EXPECT_EQ(call.area_table[5].default_group, 1);
    EXPECT_EQ(call.area_table[5].accessible, 1);
    EXPECT_EQ(call.area_table[6].accessible, 1);
    EXPECT_EQ(call.area_table[7].accessible, 1);    // no such area, but it passes
    // Areas 5 and 6 alone count, 110; adding before the checks would have given 210 with the 100
    // of the four failing areas.
    EXPECT_EQ(call.available_count, 50 + 60);
}

}  // namespace
