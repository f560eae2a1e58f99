// Caller output: what send_to_caller transmits and echoes, the carrier
// watch around every character, the colour helpers, and the screen check
// that keeps the local echo off the status line.
#include "tests/harness/unit.h"
#include "tests/screen_rows.h"
#include "comm/comm.h"
#include "common/call_state.h"
#include "common/text.h"
#include "platform/console.h"
#include "platform/fossil_driver.h"

namespace {

class CallerOutput : public DoorTest {};

TEST_F(CallerOutput, RemoteTextIsSentAndEchoedByteForByte) {
    call.current_port = 0;
    send_to_caller(0, "Hello\r\n\a\x1b[1m\xb2");
    EXPECT_EQ(fossil.sent, "Hello\r\n\a\x1b[1m\xb2");
    EXPECT_EQ(fossil.screen, "Hello\r\n\a\x1b[1m\xb2");
}

TEST_F(CallerOutput, NoBeepKeepsTheBellOffTheLocalScreenOnly) {
    call.NoBeep = 1;
    send_to_caller(0, "a\ab");
    EXPECT_EQ(fossil.sent, "a\ab");
    EXPECT_EQ(fossil.screen, "ab");
    fossil.sent.clear();
    fossil.screen.clear();
    send_to_caller(LOCAL_PORT, "a\ab");
    EXPECT_EQ(fossil.sent, "");
    EXPECT_EQ(fossil.screen, "ab");
}

TEST_F(CallerOutput, LocalTextIsOnlyEchoedAndNeverPollsTheCarrier) {
    fossil.carrier = false;         // would end a remote call at once
    send_to_caller(LOCAL_PORT, "local\r\n");
    EXPECT_EQ(fossil.sent, "");
    EXPECT_EQ(fossil.screen, "local\r\n");
    for (uint16_t dx : fossil.ports) EXPECT_EQ(dx, 0);   // only 13h calls, no port
}

TEST_F(CallerOutput, EmptyTextSendsNothing) {
    send_to_caller(0, "");
    send_to_caller(LOCAL_PORT, "");
    EXPECT_EQ(fossil.sent, "");
    EXPECT_EQ(fossil.screen, "");
}

TEST_F(CallerOutput, NoCarrierBeforeACharacterEndsTheCallWith102) {
    fossil.carrier = false;
    EXPECT_EQ(exit_code_of([] { send_to_caller(0, "abc"); }), 102);
    EXPECT_EQ(fossil.sent, "");
    EXPECT_EQ(fossil.screen, "");
}

TEST_F(CallerOutput, CarrierGoneInTheTransmitStatusEndsTheCallWith101) {
    fossil.carrier_drop_after = 2;  // the status of the second byte shows no carrier
    EXPECT_EQ(exit_code_of([] { send_to_caller(0, "abcdef"); }), 101);
    EXPECT_EQ(fossil.sent, "ab");
    EXPECT_EQ(fossil.screen, "a");  // the byte whose status failed is not echoed
}

TEST_F(CallerOutput, ColourIsSentOnlyWithAnsi) {
    call.current_port = 0;
    colour(33);
    EXPECT_EQ(fossil.sent, "");
    call.ansi_enabled = 1;
    colour(33);
    send_ansi_attr(0);
    send_ansi_attr(-1);
    EXPECT_EQ(fossil.sent, "\x1b[33m\x1b[0m\x1b[-1m");
}

TEST_F(CallerOutput, FormattedTextGoesToTheCurrentPort) {
    call.current_port = LOCAL_PORT;
    send_fmt("%d-%s", 7, "x");
    EXPECT_EQ(fossil.sent, "");
    EXPECT_EQ(fossil.screen, "7-x");
    call.current_port = 0;
    send_text("y");
    EXPECT_EQ(fossil.sent, "y");
}

// --- the screen check against the console stand-in ------------------------
// The echo must reach the console the way the real driver's 13h does, so
// that the cursor moves; carrier and transmit are answered as present.
std::string echo_sent;
int checks_at_row25 = 0;

void console_interrupt(fossil_regs *r) {
    uint8_t ah = reg_hi(r->ax), al = reg_lo(r->ax);
    if (ah == 0x13) {
        con_tty_putc(al);
        if (con_wherey() >= 25) checks_at_row25++;
    }
    if (ah == 0x01) echo_sent.push_back(char(al));
    if (ah == 0x01 || ah == 0x03) r->ax = 0x6088;
}

class ScreenCheck : public DoorTest {
protected:
    void SetUp() override {
        DoorTest::SetUp();
        echo_sent.clear();
        checks_at_row25 = 0;
        fossil_set_interrupt_hook(console_interrupt);
        con_window(1, 1, CON_COLS, CON_ROWS);
        con_gotoxy(1, 1);
    }
    // Fills rows 1 to n with "Ln" through the teletype, cursor left on row n + 1.
    void fill_rows(int n) {
        for (int i = 1; i <= n; i++) {
            con_gotoxy(1, i);
            char t[16];
            snprintf(t, sizeof t, "L%d", i);
            for (const char *c = t; *c; c++) con_tty_putc(uint8_t(*c));
        }
        con_gotoxy(1, n + 1);
    }
};

TEST_F(ScreenCheck, RemoteEchoIsPulledBackAsSoonAsItReachesRow24) {
    fill_rows(22);                  // cursor on row 23
    send_to_caller(0, "x\r\ny");
    // The line feed took the cursor to row 24: the top line went at once,
    // and "y" was written on row 23.
    EXPECT_EQ(con_wherey(), 23);
    EXPECT_EQ(screen_row_trimmed(1), "L2");
    EXPECT_EQ(screen_row_trimmed(22), "x");
    EXPECT_EQ(screen_row_trimmed(23), "y");
    EXPECT_EQ(checks_at_row25, 0);
    EXPECT_EQ(echo_sent, "x\r\ny");
}

TEST_F(ScreenCheck, LocalTextIsCheckedOnceAtItsEndWithTwoDeletions) {
    fill_rows(22);                  // cursor on row 23
    send_to_caller(LOCAL_PORT, "a\r\nb\r\nc");
    // The text ran to row 25 before the one check; two top lines go and the
    // cursor is put on row 24 at the column it had.
    EXPECT_EQ(con_wherey(), 24);
    EXPECT_EQ(con_wherex(), 2);
    EXPECT_EQ(screen_row_trimmed(1), "L3");
    EXPECT_EQ(screen_row_trimmed(22), "b");
    EXPECT_EQ(screen_row_trimmed(23), "c");
    EXPECT_EQ(screen_row_trimmed(24), "");
    EXPECT_EQ(echo_sent, "");
}

TEST_F(ScreenCheck, UnderDesqviewTheWindowIsNeverScrolled) {
    call.dv_version = 0x0200;
    fill_rows(22);
    send_to_caller(LOCAL_PORT, "a\r\nb");
    EXPECT_EQ(con_wherey(), 24);
    EXPECT_EQ(screen_row_trimmed(1), "L1");
}

TEST_F(ScreenCheck, RowsAbove24AreLeftAlone) {
    fill_rows(5);
    send_to_caller(0, "x\r\n");
    EXPECT_EQ(con_wherey(), 7);
    EXPECT_EQ(screen_row_trimmed(1), "L1");
}

// --- the status line ----------------------------------------------------
class StatusLine : public DoorTest {
protected:
    std::string row25() {
        char text[CON_COLS + 1];
        con_row_text(25, text);
        return text;
    }
    void caller(const char *name, uint16_t point, uint16_t level, uint16_t baud) {
        str_copy(call.caller_name, sizeof call.caller_name, name);
        call.caller.point_number = point;
        call.security_level = level;
        call.caller_baud = baud;
    }
};

// Pads to the 80 columns of a screen row.
std::string screen_row(std::string s) {
    s.resize(CON_COLS, ' ');
    return s;
}

TEST_F(StatusLine, LayoutForTheCommonCases) {
    struct status_case { const char *name; uint16_t sharing; char node; uint16_t point, level, baud;
                         uint8_t personality; const char *expected; };
    const status_case cases[] = {
        {"JOHN SMITH", 0, '1', 12, 10, 2400, PERSONALITY_TWK,
         "  TWK 1.20                            Point #12  JOHN SMITH  Lvl 10  2400 bps  "},
        // with sharing the node is shown
        {"JOHN SMITH", 1, '3', 12, 10, 2400, PERSONALITY_TWK,
         "  TWK 1.20                    Node 3  Point #12  JOHN SMITH  Lvl 10  2400 bps  "},
        // no point number yet (65535) shows -1; 38400 is unsigned
        {"ANN LEE", 0, '1', POINT_UNASSIGNED, 20, 38400, PERSONALITY_TWK,
         "  TWK 1.20                              Point #-1  ANN LEE  Lvl 20  38400 bps  "},
        {"SYSOP", 0, '1', 0, 100, 0, PERSONALITY_BRL,
         "  BRL 1.20                                    Point #0  SYSOP  Lvl 100  Local  "},
    };
    for (const status_case &c : cases) {
        call_state_reset();
        con_window(1, 1, CON_COLS, CON_ROWS);
        caller(c.name, c.point, c.level, c.baud);
        call.sharing_enabled = c.sharing;
        call.node_char = c.node;
        call.personality = c.personality;
        draw_status_line();
        std::string expected = c.expected;
        ASSERT_EQ(expected.size(), 79u) << c.name;
        EXPECT_EQ(row25(), screen_row(expected)) << c.name;
        EXPECT_EQ(con_cell_attr(1, 25), 0x1E) << c.name;     // yellow on blue
    }
}

TEST_F(StatusLine, NarrowsTheWindowAndPutsTheCursorBack) {
    caller("JOHN SMITH", 1, 10, 9600);
    con_gotoxy(7, 12);
    draw_status_line();
    EXPECT_EQ(con_wherex(), 7);
    EXPECT_EQ(con_wherey(), 12);
    EXPECT_EQ(call.saved_col, 7);
    EXPECT_EQ(call.saved_row, 12);
    // The window is rows 1 to 24 now: its last line is screen row 24.
    con_gotoxy(1, 24);
    con_cputs("x");
    char text[CON_COLS + 1];
    con_row_text(24, text);
    EXPECT_EQ(text[0], 'x');
}

TEST_F(StatusLine, ALongNameDoesNotRunOffTheRow) {
    caller("ABCDEFGHIJKLMNOPQRSTUVWXYZ ABCDEFGH", 12345, 32000, 38400);
    call.sharing_enabled = 1;
    con_gotoxy(1, 1);
    draw_status_line();
    std::string row = row25();
    EXPECT_EQ(row.substr(0, 13), "  TWK 1.20   ");
    EXPECT_EQ(row[79], ' ');        // nothing written in the last column
    char first[CON_COLS + 1];
    con_row_text(1, first);
    EXPECT_EQ(first[0], ' ');       // and nothing scrolled
    EXPECT_EQ(con_wherey(), 1);
}

TEST_F(StatusLine, NotDrawnUnderDesqview) {
    call.dv_version = 0x0200;
    caller("JOHN SMITH", 1, 10, 9600);
    draw_status_line();
    EXPECT_EQ(row25(), screen_row(""));
}

}  // namespace
