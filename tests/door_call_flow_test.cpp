// The door's call flow in process: the 80% mark of the header file, the
// personality rule, the greeting with its three branches, and the exit
// codes of an ordinary end.
#include "tests/harness/unit.h"
#include "tests/screen_rows.h"
#include "door/door.h"
#include "comm/product.h"
#include "common/bytes.h"
#include "common/call_state.h"
#include "common/stream.h"
#include "config/caller_record.h"
#include "platform/console.h"
#include "platform/dos.h"
#include <string>

namespace {

class DoorCallFlow : public DoorTest {
protected:
    // MSGHDR.BBS with `count` headers numbered first, first + 1, ...
    void write_headers(int count, uint16_t first) {
        // All bytes start as zero and only the first two of each header are filled, with the
        // message number in little-endian order. A count of 0 skips the loop and writes an empty
        // file.
        std::string b(size_t(count) * HEADER_SIZE, '\0');
        for (int i = 0; i < count; i++) {
            put_le16(reinterpret_cast<uint8_t *>(&b[size_t(i) * HEADER_SIZE]), uint16_t(first + i));
        }
        write_file("MSGHDR.BBS", b);
    }
    // Opens it and stands at its end, as the start-up reading leaves it.
    void open_headers_at_end() {
        call.msghdr_file = ds_open("MSGHDR.BBS", "r+b");
        // A failed ASSERT in a helper returns from the helper only; the calling test would still
        // run on.
        ASSERT_NE(call.msghdr_file, nullptr);
        // Starting at the end means the code under test must seek for itself before it can read a
        // header.
        ASSERT_EQ(ds_seek(call.msghdr_file, 0, DOS_SEEK_END), 0);
    }
};

// The expected indexes fit count / 5 * 4 in whole numbers: 4 headers give 0, 5 give 4 and 10 give
// 8. The index counts from 1, so the position is (index - 1) * HEADER_SIZE and index 8 reads
// message 100 + 7 = 107.
TEST_F(DoorCallFlow, EightyPercentMark) {
    struct mark_case { int headers; uint16_t index; int32_t pos; uint16_t message; };
    const mark_case cases[] = {
        {4, 0, 0, 100},                 // index 0: the position is clamped to the first header
        {10, 8, 7 * HEADER_SIZE, 107},  // the eighth header
        {0, 0, 0, 0},                   // empty file: the buffer keeps its zeros
        {5, 4, 3 * HEADER_SIZE, 103},
    };
    for (const mark_case &c : cases) {
        // Without the reset, the empty file would be checked against what the ten-header case left
        // behind, message 107 instead of 0.
        call_state_reset();
        write_headers(c.headers, 100);
        open_headers_at_end();
        compute_80_percent_mark();
        EXPECT_EQ(call.header_count, c.headers) << c.headers;
        EXPECT_EQ(call.pct80_index, c.index) << c.headers;
        EXPECT_EQ(call.pct80_pos, c.pos) << c.headers;
        EXPECT_EQ(call.pct80_message, c.message) << c.headers;
        // The stream has to be closed here, since the next turn resets the state that holds it and
        // rewrites the same file.
        ds_closep(&call.msghdr_file);
    }
}

TEST_F(DoorCallFlow, EightyPercentMarkIsShownOnTheLocalConsole) {
    write_headers(10, 100);
    open_headers_at_end();
    con_gotoxy(1, 1);
    compute_80_percent_mark();
    // With ten headers the mark is the eighth, at byte 7 * 187 = 1309, so this text also pins the
    // header size.
    EXPECT_EQ(screen_rows(), "80% = 8; pos(80%) = 1309; Mesg[80%] = 107|");
    EXPECT_EQ(fossil.sent, "");
}

// Without a logoff, selected messages add 1 and an upload adds 2. With one, the base is 4 and
// selected messages add 1, but an upload counts only beside them: upload alone stays 4, both give
// 6.
TEST_F(DoorCallFlow, ExitCodeOfAnOrdinaryEnd) {
    struct code_case { uint16_t selected, upload, logoff; int code; };
    const code_case cases[] = {
        {0, 0, 0, 0}, {5, 0, 0, 1}, {0, 1, 0, 2}, {5, 1, 0, 3},
        {0, 0, 1, 4}, {0, 1, 1, 4}, {5, 0, 1, 5}, {5, 1, 1, 6},
    };
    for (const code_case &c : cases) {
        call.selected_count = c.selected;
        call.upload_done = c.upload;
        call.logoff_requested = c.logoff;
        EXPECT_EQ(call_exit_code(), c.code) << c.selected << c.upload << c.logoff;
    }
}

// BRL needs both an argument and a *.RA file. CONFIG.RA stays on disk after the first check, so
// the second one isolates the missing argument.
TEST_F(DoorCallFlow, PersonalityByArgumentsAndRaFile) {
    call.arg_count = 1;
    choose_personality();
    EXPECT_EQ(call.personality, PERSONALITY_TWK);       // no *.RA file
    write_file("CONFIG.RA", "x");
    call.arg_count = 0;
    choose_personality();
    EXPECT_EQ(call.personality, PERSONALITY_TWK);       // no argument
    call.arg_count = 1;
    choose_personality();
    EXPECT_EQ(call.personality, PERSONALITY_BRL);
    EXPECT_STREQ(product_name(), "Brelland");
    EXPECT_STREQ(product_short(), "BRL");
}

// --- the greeting ---------------------------------------------------------
class DoorGreeting : public DoorTest {
protected:
    // The name and the three message numbers set here are spelled out in welcome_twk, so the two
    // must change together. Port 0 is what makes the text show up in fossil.sent.
    void SetUp() override {
        DoorTest::SetUp();
        call.current_port = 0;
        call.caller_baud = 2400;
        str_copy_name("JOHN");
        call.low_message = 10;
        call.high_message = 500;
        call.start_message = 300;
        call.user_record_number = 5;
        call.privileged = 0;
    }
    void str_copy_name(const char *first) {
        snprintf(call.first_name, sizeof call.first_name, "%s", first);
    }
    // This marker in the first area flag stands for a caller with saved settings; without it, an
    // unprivileged caller gets the introduction.
    void configured() { call.caller.area_flags[0] = SAVED_DEFAULT_MARKER; }
    // Returns -1 when greet_caller comes back normally, otherwise the exit code it ended the call
    // with. The keys replace any left over from an earlier run.
    int greet(const char *keys) {
        fossil.remote_keys = keys;
        return exit_code_of([] { greet_caller(); });
    }
};

const std::string welcome_twk =
    "\r\n>> Tarnwick 1.20 << - Welcome, JOHN!\r\n\n"
    "Low Message = 10; High Message = 500\r\nNew Messages for you Start at 300\r\n";

const std::string introduction_twk =
    "Tarnwick (TWK) allows you to download\r\n"
    "messages and then read them later at your convenience!\r\n\n"
    "You may use \"VLT\" Offline Reader/Editor to read and\r\n"
    "reply, and then return messages using this program\r\n"
    "on your next call.  The filename is VLT?\?SDS.ZIP\r\n"
    "('?\?' is replaced by current VLT release version #)\r\n"
    "Other versions are available - contact your SysOp!\r\n"
    "\n"
    "Do you want to use the Tarnwick (Y/N) ? ";

// The x is refused with a bell and the Y is echoed. The start then rises from 300 to 400, the
// larger of the two.
TEST_F(DoorGreeting, NewCallerSeesTheIntroductionAndStartsAtThe80PercentMessage) {
    call.pct80_message = 400;
    ASSERT_EQ(greet("xY"), -1);
    EXPECT_EQ(fossil.sent, welcome_twk + introduction_twk + "\aY" +
                               "\r\n\nYou can read 'public' messages for the public groups and any\r\n"
                               "private groups to which you belong, plus all your private mail.\r\n\n");
    EXPECT_EQ(call.start_message, 400);
}

TEST_F(DoorGreeting, IntroductionNeverLowersTheStart) {
    call.pct80_message = 200;
    ASSERT_EQ(greet("Y"), -1);
    EXPECT_EQ(call.start_message, 300);
}

// The lower-case n comes back as N, and nothing is sent after it.
TEST_F(DoorGreeting, DecliningEndsWithZero) {
    EXPECT_EQ(greet("n"), 0);
    EXPECT_EQ(fossil.sent, welcome_twk + introduction_twk + "N");
}

TEST_F(DoorGreeting, DecliningWithAnsiResetsTheColours) {
    call.ansi_enabled = 1;
    EXPECT_EQ(greet("N"), 0);
    std::string expected = "\x1b[36m" + welcome_twk + "\x1b[33m" + introduction_twk + "N\x1b[0;37;40m";
    EXPECT_EQ(fossil.sent, expected);
}

// TWK asks from one argument on, BRL only from two, and the sysop is not asked even with three.
TEST_F(DoorGreeting, WhoIsAskedToConfirm) {
    struct confirm_case { const char *what; uint8_t personality; int args; bool privileged; bool asked; };
    const confirm_case cases[] = {
        {"TWK, no argument", PERSONALITY_TWK, 0, false, false},
        {"TWK, one argument", PERSONALITY_TWK, 1, false, true},
        {"BRL, one argument", PERSONALITY_BRL, 1, false, false},
        {"BRL, two arguments", PERSONALITY_BRL, 2, false, true},
        {"the sysop", PERSONALITY_TWK, 3, true, false},
    };
    for (const confirm_case &c : cases) {
        fossil.sent.clear();
        call.personality = c.personality;
        call.arg_count = c.args;
        call.privileged = c.privileged;
        configured();
        // Where a question is asked, the ? draws a bell before Y is accepted; on the fast path
        // neither key leaves a trace in the output.
        ASSERT_EQ(greet("?Y"), -1) << c.what;
        const char *name = c.personality == PERSONALITY_BRL ? "Brelland" : "Tarnwick";
        const char *tag = c.personality == PERSONALITY_BRL ? "BRL" : "TWK";
        std::string welcome = welcome_twk;
        // Both product names are eight letters long, but the 8 counts the letters of Tarnwick
        // being replaced.
        welcome.replace(welcome.find("Tarnwick"), 8, name);
        std::string rest = c.asked ? std::string("Do you want to use the ") + name + " (Y/N) ? \aY\r\n"
                                   : std::string(tag) + " Fast Access...\r\n\n";
        EXPECT_EQ(fossil.sent, welcome + rest) << c.what;
    }
}

// Unlike a refusal at the introduction, this one still sends a line end after the N.
TEST_F(DoorGreeting, DecliningTheConfirmationEndsWithZero) {
    configured();
    call.arg_count = 1;
    EXPECT_EQ(greet("N"), 0);
    EXPECT_EQ(fossil.sent, welcome_twk + "Do you want to use the Tarnwick (Y/N) ? N\r\n");
}

// The area flags are left unset here, so it is the privilege alone that skips the introduction,
// and no key is needed.
TEST_F(DoorGreeting, TheSysopNeverSeesTheIntroduction) {
    call.privileged = 1;
    ASSERT_EQ(greet(""), -1);
    EXPECT_EQ(fossil.sent, welcome_twk + "TWK Fast Access...\r\n\n");
}

// The line needs a point other than 0 and POINT_UNASSIGNED, and a Point setting of 0. Point 40000
// is shown as 40000 - 65536 = -25536.
TEST_F(DoorGreeting, PointLineOnlyForAnAssignedPointWithoutAFixedOne) {
    struct point_case { uint16_t point, setting; bool shown; };
    const point_case cases[] = {
        {7, 0, true}, {0, 0, false}, {POINT_UNASSIGNED, 0, false}, {7, 5, false},
        {40000, 0, true},           // prints as the signed 16-bit number
    };
    for (const point_case &c : cases) {
        fossil.sent.clear();
        call.privileged = 1;
        call.caller.point_number = c.point;
        call.Point = c.setting;
        ASSERT_EQ(greet(""), -1);
        std::string expected = "\r\n>> Tarnwick 1.20 << - Welcome, JOHN!";
        if (c.shown) expected += "  You are Point " + std::to_string(int16_t(c.point));
        // The four extra characters are the line end, the blank line and the L of "Low Message".
        // They prove that nothing follows the expected text, so an unwanted point line fails the
        // comparison.
        EXPECT_EQ(fossil.sent.substr(0, expected.size() + 4), expected + "\r\n\nL") << c.point;
    }
}

}  // namespace
