// The console stand-in: the screen model (console-library window rules and
// the ANSI teletype), the transcript and standard-error copies, rendering,
// and local keys decoded from terminal bytes.
#include <gtest/gtest.h>
#include "platform/console.h"
#include "platform/console_internal.h"
#include "platform/dos.h"
#include "platform/fossil_driver.h"
#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <termios.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

// Gives screen row y, counted from 1, without its trailing blanks, so expected strings can be
// written short. On a blank row find_last_not_of returns npos, and npos + 1 wraps to 0, which
// makes the result an empty string.
static std::string row(int y) {
    char buf[CON_COLS + 1];
    con_row_text(y, buf);
    std::string s(buf);
    return s.substr(0, s.find_last_not_of(' ') + 1);
}

// Reads in binary so that zero bytes and line ends come back as they lie on disk. A file that
// can't be opened gives an empty string, not an error.
static std::string slurp(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Runs body in a forked copy, so the environment, descriptors and console state it changes stay
// out of the test process. Only the low eight bits of its return value come back, or 128 plus the
// signal number if it was killed. A failed EXPECT inside body goes unnoticed by the parent: report
// failure through the return value.
template <class F> static int run_in_child(F body) {
    pid_t pid = fork();
    // _exit skips the atexit handlers and the flush of stdio buffers, which the child inherited
    // from the test program and would otherwise write a second time.
    if (pid == 0) _exit(body());
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The model is one set of globals shared by the whole process, so each test starts from a reset
// screen with no real console attached.
class ConsoleModel : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("FOSSIL_CONSOLE", "none", 1);
        con_screen_reset();
    }
    // The door's layout: a status line on row 25, the window above it.
    void status_line_layout() {
        con_gotoxy(1, 25);
        con_cputs("STATUS");
        // Setting the window also sends the cursor to its top left corner, which is why the tests
        // find it at 1,1 although STATUS was just written on row 25.
        con_window(1, 1, 80, 24);
    }
};

TEST_F(ConsoleModel, DellineScrollsOnlyTheWindow) {
    status_line_layout();
    EXPECT_EQ(con_wherex(), 1);
    EXPECT_EQ(con_wherey(), 1);
    con_cputs("one\r\ntwo\r\nthree");
    // The cursor stands one past the five letters of "three", on the third line.
    EXPECT_EQ(con_wherex(), 6);
    EXPECT_EQ(con_wherey(), 3);
    con_gotoxy(1, 24);
    con_cputs("bottom");
    con_gotoxy(1, 1);
    con_delline();
    EXPECT_EQ(row(1), "two");
    EXPECT_EQ(row(2), "three");
    EXPECT_EQ(row(23), "bottom");
    EXPECT_EQ(row(24), "");
    EXPECT_EQ(row(25), "STATUS");
    EXPECT_EQ(con_wherey(), 1);
}

TEST_F(ConsoleModel, DirectWritesWrapAndScrollInsideTheWindow) {
    con_window(11, 5, 20, 6);           // 10 columns, 2 rows
    con_textcolor(14);
    con_textbackground(1);
    // 23 letters need three lines of ten in a window of two, so one scroll drops a to j, K to T
    // moves up to row 5, and uvw is left on row 6 with the cursor in column 4.
    con_cputs("abcdefghijKLMNOPQRSTuvw");
    EXPECT_EQ(row(5), "          KLMNOPQRST");
    EXPECT_EQ(row(6), "          uvw");
    // con_cell_char takes screen columns, while con_wherex and con_gotoxy count from the window's
    // corner. Columns 10 and 21 are the neighbours just outside the window 11 to 20.
    EXPECT_EQ(con_cell_char(10, 5), ' ');
    EXPECT_EQ(con_cell_char(21, 6), ' ');
    // The attribute holds the background in the high four bits and the foreground in the low four:
    // 1 << 4 | 14 is 0x1E.
    EXPECT_EQ(con_cell_attr(11, 6), 0x1E);
    EXPECT_EQ(con_wherex(), 4);
    EXPECT_EQ(con_wherey(), 2);
    con_gotoxy(3, 1);
    con_cputs("\n");
    EXPECT_EQ(con_wherex(), 3) << "a line feed keeps the column";
    EXPECT_EQ(con_wherey(), 2);
    con_gotoxy(11, 1);                  // outside the window: ignored
    EXPECT_EQ(con_wherex(), 3);
    con_cputs("\r");
    EXPECT_EQ(con_wherex(), 1);
}

TEST_F(ConsoleModel, TeletypeIgnoresTheWindowAndScrollsTheWholeScreen) {
    status_line_layout();
    con_gotoxy(1, 24);
    // Starting on row 24, the line end takes the cursor to row 25, where a direct write would have
    // scrolled the window instead.
    for (const char *s = "abc\r\n"; *s; s++) con_tty_putc(uint8_t(*s));
    EXPECT_EQ(con_wherey(), 25) << "the teletype goes below the window";
    // A line feed on the last row moves all 25 rows up by one: abc goes from 24 to 23 and STATUS
    // from 25 to 24, although STATUS lies outside the window.
    con_tty_putc('\n');
    EXPECT_EQ(row(23), "abc");
    EXPECT_EQ(row(24), "STATUS");
    EXPECT_EQ(row(25), "");
    EXPECT_EQ(con_wherey(), 25);

    // Standard output is text mode: '\n' is CR LF.
    con_stdout("x\ny");
    // The cursor stood on row 25, so x was written there and the line feed scrolled it up to 24.
    // The y landing in column 1 shows that a carriage return was added.
    EXPECT_EQ(row(24), "x");
    EXPECT_EQ(row(25), "y");

    // Writing the last cell of the screen scrolls at once.
    con_stdout("\x1b[25;80HZ");
    // Z went into column 80 of row 25, beside the y already there. The scroll carried both to row
    // 24 and left the cursor at the start of a blank last row.
    EXPECT_EQ(row(24), "y                                                                              Z");
    EXPECT_EQ(con_wherex(), 1);
}

TEST_F(ConsoleModel, AnsiSequencesAreInterpretedNotShown) {
    // The clear also homes the cursor; without that, the next text would start in column 8.
    con_stdout("garbage\x1b[2J");
    EXPECT_EQ(row(1), "");
    EXPECT_EQ(con_wherex(), 1);
    con_stdout("\x1b[0;1;33;44mX\x1b[0mn");
    EXPECT_EQ(row(1), "Xn");
    // ANSI numbers its colours with red and blue swapped against the PC. Yellow 33 becomes 6, bold
    // adds 8 to make 14, and blue 44 becomes background 1, hence 0x1E.
    EXPECT_EQ(con_cell_attr(1, 1), 0x1E);
    EXPECT_EQ(con_cell_attr(2, 1), 0x07);
    // Each letter moves the cursor one column right before the next move counts. Y at 10,5 leaves
    // 11,5; two up gives U at 11,3; from 12,3 three down gives D at 12,6; from 13 four left gives
    // L at 9,6; from 10 one right gives R at 11,6.
    con_stdout("\x1b[5;10HY\x1b[2AU\x1b[3BD\x1b[4DL\x1b[CR");
    EXPECT_EQ(con_cell_char(10, 5), 'Y');
    EXPECT_EQ(con_cell_char(11, 3), 'U');
    EXPECT_EQ(con_cell_char(12, 6), 'D');
    EXPECT_EQ(con_cell_char(9, 6), 'L');
    EXPECT_EQ(con_cell_char(11, 6), 'R');
    // The erase starts at the cursor's own column: from column 3 it takes c to f and leaves ab.
    con_stdout("\x1b[6;1Habcdef\x1b[6;3H\x1b[K");
    EXPECT_EQ(row(6), "ab");
    // The backspace erases nothing; it puts the cursor on the b, which the c then overwrites.
    con_stdout("\x1b[7;1Hab\bc\a!");
    EXPECT_EQ(row(7), "ac!") << "BS moves left, BEL makes no cell";
    // This goes on in column 4 of row 7, after "ac!". Bold red on white is 0x7C; reverse swaps the
    // colours 4 and 7 but leaves the bold bit with the foreground, giving 0x4F.
    con_stdout("\x1b[1;31;47mr\x1b[7mv\x1b[0m");
    EXPECT_EQ(con_cell_attr(4, 7), 0x7C) << "ANSI red is PC colour 4";
    EXPECT_EQ(con_cell_attr(5, 7), 0x4F) << "reverse video keeps bold";
}

// Arbitrary bytes (a message text echoed locally may hold anything) never
// put the cursor off the screen or a cell outside the window's rules.
TEST_F(ConsoleModel, ArbitraryBytesKeepTheCursorOnTheScreen) {
    // A fixed seed makes each run feed the same bytes, so a failure can be repeated.
    uint32_t seed = 12345;
    auto next = [&] { seed = seed * 1103515245 + 12345; return (seed >> 16) & 0x7FFF; };
    for (int round = 0; round < 200; round++) {
        int l = 1 + int(next() % 80), t = 1 + int(next() % 25);
        // The remainders keep the window on the screen. With l = 80 the width term is next() % 1,
        // always 0, so the right edge is never beyond 80; the same holds for rows and 25.
        con_window(l, t, l + int(next() % (81 - l)), t + int(next() % (26 - t)));
        char text[64];
        for (int i = 0; i < 63; i++) {
            static const char pick[] = "\x1b[;0123456789HfABCDJKmsu\r\n\b\a";
            // Two thirds of the bytes come from pieces of escape sequences, since purely random
            // bytes would seldom form one. The - 1 keeps the literal's terminating zero out of the
            // choice.
            text[i] = char(next() % 3 ? pick[next() % (sizeof pick - 1)] : next() & 0xFF);
            // Both writers take a zero-terminated string, so a zero here would cut the rest of the
            // text off.
            if (!text[i]) text[i] = 'x';
        }
        text[63] = 0;
        if (round % 2) con_cputs(text);
        else con_stdout(text);
        if (next() % 4 == 0) con_delline();
        // The model's own cursor is read here, counted from 0, so the valid range ends at CON_COLS
        // - 1. ASSERT stops at the first bad round instead of repeating the failure.
        ASSERT_GE(con.x, 0);
        ASSERT_LT(con.x, CON_COLS);
        ASSERT_GE(con.y, 0);
        ASSERT_LT(con.y, CON_ROWS);
    }
}

// The teletype's whole-text write (runs of printable bytes put at once,
// found sixteen at a time) leaves every cell, colour and the cursor as
// writing the same bytes one by one does, with scrolls of the whole screen
// and of windows (whole-width and narrower) in between.
TEST_F(ConsoleModel, WholeTextWritesEqualCharacterWrites) {
    struct snapshot {
        std::string cells;
        int x, y;
        bool operator==(const snapshot &o) const { return cells == o.cells && x == o.x && y == o.y; }
    };
    // Stores character and attribute of each cell side by side, so one string comparison covers
    // the text and the colours.
    auto take = [] {
        snapshot s{"", con_wherex(), con_wherey()};
        for (int y = 1; y <= CON_ROWS; y++)
            for (int x = 1; x <= CON_COLS; x++) {
                s.cells += char(con_cell_char(x, y));
                s.cells += char(con_cell_attr(x, y));
            }
        return s;
    };
    // Plays one script on a freshly reset screen, either in whole writes or byte by byte. The
    // generator restarts from the same seed, so both runs draw the same numbers; a call to next()
    // made in only one of the two branches would break the comparison.
    auto play = [&](bool whole) {
        con_screen_reset();
        uint32_t seed = 777;
        auto next = [&] { seed = seed * 1103515245 + 12345; return (seed >> 16) & 0x7FFF; };
        for (int round = 0; round < 300; round++) {
            uint8_t text[120];
            uint32_t n = 1 + next() % sizeof text;
            for (uint32_t i = 0; i < n; i++) {
                static const char pick[] = "\x1b[;1234567mHJK\r\n\b\x1f ";
                uint32_t r = next() % 8;
                // One byte in eight is a control or escape piece, one is 0x80 or above, and six
                // are printable, 0x20 to 0x7E. That gives printable runs of many lengths, broken
                // at uneven places.
                text[i] = r == 0 ? uint8_t(pick[next() % (sizeof pick - 1)])
                        : r == 1 ? uint8_t(0x80 + next() % 0x80)
                                 : uint8_t(0x20 + next() % 0x5F);
            }
            if (whole) con_tty_write(text, n);
            else for (uint32_t i = 0; i < n; i++) con_tty_putc(text[i]);
            if (next() % 3 == 0) {
                int t = 1 + int(next() % 25), l = next() % 2 ? 1 : 1 + int(next() % 40);
                con_window(l, t, next() % 2 ? 80 : l + int(next() % (81 - l)), t + int(next() % (26 - t)));
                // The row may fall outside a window of one or two rows; the move is then ignored
                // and the line is deleted at the window's first row.
                con_gotoxy(1, 1 + int(next() % 3));
                con_delline();
                // The full window comes back before the cursor is placed, because con_gotoxy
                // counts from the window and ignores targets outside it.
                con_window(1, 1, 80, 25);
                con_gotoxy(1 + int(next() % 80), 1 + int(next() % 25));
            }
        }
        return take();
    };
    snapshot whole = play(true), one_by_one = play(false);
    EXPECT_TRUE(whole == one_by_one);
    // Guards against a hollow pass, since two blank screens would also be equal.
    EXPECT_NE(whole.cells.find('\xff'), std::string::npos) << "high bytes are shown";
}

TEST(ConsoleOutput, TranscriptFileHoldsTheTextWithLineEnds) {
    char path[] = "/tmp/twkconsole.XXXXXX";
    // mkstemp fills in the X's and creates the file; only the name is needed, as the console opens
    // it itself.
    close(mkstemp(path));
    int rc = run_in_child([&] {
        setenv("FOSSIL_CONSOLE", path, 1);
        con_stdout("Hello\nWorld\x1b[1;31mRed\x1b[0m\a\n");
        con_gotoxy(1, 25);
        con_cputs("Status");
        con_gotoxy(8, 25);
        con_cputs("more");
        static const uint8_t child[] = {'\n', 0xB2, 'x', 0, 'y', '\n'};   // a child's bytes, 8-bit
        // The length is passed because the bytes contain a zero.
        con_child_output(child, sizeof child);
        return 0;
    });
    EXPECT_EQ(rc, 0);
    // Escape sequences, the bell and cursor moves leave no bytes, so "Status" and "more" join up.
    // A line feed stays a single byte, and the child's 0xB2 and zero arrive unchanged.
    static const char landed[] = "Hello\nWorldRed\nStatusmore\n\xB2x\0y\n";
    // The explicit length keeps the zero in the middle, where building the string from the pointer
    // alone would stop.
    EXPECT_EQ(slurp(path), std::string(landed, sizeof landed - 1));
    unlink(path);
}

TEST(ConsoleOutput, UndecidedConsoleCopiesToStandardErrorUntilAttached) {
    char path[] = "/tmp/twkstderr.XXXXXX";
    int fd = mkstemp(path);
    int rc = run_in_child([&] {
        // The child's standard error becomes the file, which the parent reads once the child has
        // ended.
        dup2(fd, 2);
        unsetenv("FOSSIL_CONSOLE");
        con_stdout("early\n");
        con_attach(0, true);            // the caller is on stdio: no console
        con_stdout("late\n");
        con_child_output(reinterpret_cast<const uint8_t *>("child\n"), 6);
        return 0;
    });
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(slurp(path), "early\n");
    close(fd);
    unlink(path);
}

// Runs body in a child whose standard output is a pipe (standard input
// never the developer's terminal), with FOSSIL_CONSOLE=stdio; returns what
// reached the pipe, and the child's exit code in *rc.
template <class F> static std::string stdio_console_output(F body, int *rc) {
    // If the pipe can't be made, *rc keeps the caller's -1. The child is waited for before
    // anything is read, so its whole output has to fit in the pipe's buffer; a body that writes
    // more would block, and the test with it.
    int p[2];
    if (pipe(p) != 0) return "no pipe";
    *rc = run_in_child([&] {
        int null_fd = open("/dev/null", O_RDONLY);
        dup2(null_fd, 0);
        dup2(p[1], 1);
        setenv("FOSSIL_CONSOLE", "stdio", 1);
        return body();
    });
    // The parent's own write end has to go first, or the read loop would never see end of file.
    close(p[1]);
    std::string out;
    char buf[4096];
    for (ssize_t n; (n = read(p[0], buf, sizeof buf)) > 0;) out.append(buf, size_t(n));
    close(p[0]);
    return out;
}

TEST(ConsoleOutput, StdioConsoleIsNeverDrawnOnAStdioLine) {
    int rc = -1;
    std::string out = stdio_console_output([] {
        con_attach(0, true);
        con_stdout("local only");
        con_child_output(reinterpret_cast<const uint8_t *>("child\n"), 6);
        // Drawing happens at a sync, so without this call an empty pipe would prove nothing.
        con_sync();
        return 0;
    }, &rc);
    EXPECT_EQ(out, "") << "nothing reached the caller's fd 1";
    EXPECT_EQ(rc, 0);
}

TEST(ConsoleOutput, TerminalRenderingUsesCursorMovesColoursAndUtf8) {
    int rc = -1;
    std::string out = stdio_console_output([] {
        con_stdout("Hi \262\x1b[1;32mG");
        con_sync();
        con_stdout("\x1b[3;5Hz");
        con_sync();
        return 0;
    }, &rc);
    EXPECT_EQ(rc, 0);
    // Octal 262 is 0xB2, the dark shade block of the PC character set, sent to the terminal as
    // U+2593 in UTF-8.
    EXPECT_NE(out.find("Hi \xE2\x96\x93"), std::string::npos) << out;
    // The colour is sent in full, starting from a reset, so it doesn't depend on what the terminal
    // had set before.
    EXPECT_NE(out.find("\x1b[0;1;32;40mG"), std::string::npos);
    EXPECT_NE(out.find("\x1b[3;5H\x1b[0;1;32;40mz"), std::string::npos) << "only the changed cell";
}

// A bell takes no cell but must beep the sysop's terminal, whichever way it
// is written: teletype, direct write or the driver's screen function.
TEST(ConsoleOutput, BellReachesTheTerminalAfterTheTextBeforeIt) {
    int rc = -1;
    std::string out = stdio_console_output([] {
        // Port 255 is the local port with no caller's line, so standard output is free to serve as
        // the console.
        con_attach(255, false);
        con_stdout("one\a");
        con_cputs("two\a");
        fossil_regs r = {};
        // Function 13h in AH, with the bell character in AL.
        r.ax = 0x1300 | '\a';
        fossil_interrupt(&r);
        con_sync();
        // The child checks the model itself and answers through its exit code: three bells
        // written, yet the row holds only the letters.
        return row(1) == "onetwo" ? 0 : 1;
    }, &rc);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(std::count(out.begin(), out.end(), '\a'), 3) << out;
    size_t bell = out.find('\a');
    // find gives npos, the largest value, for text that is missing, so these comparisons fail on
    // absent text as well as on a wrong order.
    EXPECT_LT(out.find("one"), bell) << out;
    EXPECT_LT(out.find("two"), out.find('\a', bell + 1)) << out;
}

// Keys come from a pipe standing in for the console's terminal.
class ConsoleKeys : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("FOSSIL_CONSOLE", "none", 1);
        ASSERT_EQ(0, pipe(p));
        con_keys_open(p[0], false);
    }
    void TearDown() override {
        // The console lets go of the descriptor before it is closed, since the same number may be
        // handed to the next test's pipe.
        con_keys_release(p[0]);
        close(p[0]);
        close(p[1]);
    }
    // The ASSERT leaves only this helper, not the test that called it.
    void type(const std::string &bytes) { ASSERT_EQ(write(p[1], bytes.data(), bytes.size()), ssize_t(bytes.size())); }
    int p[2];
};

TEST_F(ConsoleKeys, BytesBecomePcKeys) {
    // A key is the PC scan code in the high byte and the character in the low one, as in 0x1E61
    // for a. Keys without a character have a low byte of 0. Both forms of the up arrow give one
    // key, Ctrl with right arrow gives the plain right arrow, and 0x7F counts as Backspace.
    struct { const char *bytes; int key; } cases[] = {
        {"a", 0x1E61}, {"A", 0x1E41}, {"1", 0x0231}, {"!", 0x0221}, {" ", 0x3920},
        {"\r", 0x1C0D}, {"\x7f", 0x0E08}, {"\b", 0x0E08}, {"\x03", 0x2E03},
        {"\x1b[A", 0x4800}, {"\x1b[B", 0x5000}, {"\x1b[C", 0x4D00}, {"\x1b[D", 0x4B00},
        {"\x1bOA", 0x4800}, {"\x1bOP", 0x3B00}, {"\x1b[5~", 0x4900}, {"\x1b[1;5C", 0x4D00},
        {"\x1b", 0x011B},
    };
    for (auto &c : cases) {
        type(c.bytes);
        // A lone Esc is also the start of longer sequences, so it can be reported only once
        // nothing more follows; the half second leaves room for that. The message starts at the
        // second byte, so one-byte cases print as empty.
        EXPECT_TRUE(con_key_wait(500)) << c.bytes + 1;
        EXPECT_EQ(con_key_peek(), c.key) << c.bytes + 1;
        EXPECT_EQ(con_key_read(), c.key) << c.bytes + 1;
        // Nothing may be left over: a sequence decoded only in part would show its remaining bytes
        // here as further keys.
        EXPECT_EQ(con_key_peek(), -1);
    }
    // Two keys in one write must come out one at a time and in order.
    type("xy");
    EXPECT_EQ(con_key_read(), 0x2D78);
    EXPECT_EQ(con_key_read(), 0x1579);
    EXPECT_FALSE(con_key_wait(5));
}

TEST_F(ConsoleKeys, FossilKeyboardCallsReadTheConsole) {
    fossil_regs r = {};
    r.ax = 0x0400;
    r.dx = 0xFF;
    fossil_interrupt(&r);
    ASSERT_EQ(r.ax, 0x1954);
    r = {};
    r.ax = 0x0D00;
    fossil_interrupt(&r);
    EXPECT_EQ(r.ax, 0xFFFF);
    type("q");
    // The i == 0 test makes sure of at least one call, whatever r.ax holds; after that the loop
    // peeks until the key has arrived, a hundred times at most.
    for (int i = 0; i < 100 && (i == 0 || r.ax == 0xFFFF); i++) { r.ax = 0x0D00; fossil_interrupt(&r); }
    EXPECT_EQ(r.ax, 0x1071);
    r.ax = 0x0E00;
    // Function 0Eh takes the key that 0Dh only looked at, so both give the same value.
    fossil_interrupt(&r);
    EXPECT_EQ(r.ax, 0x1071);
    r.ax = 0x1300 | 'W';
    fossil_interrupt(&r);
    EXPECT_EQ(con_cell_char(1, 1), 'W');
}

TEST_F(ConsoleKeys, CtrlCEndsTheProgramWhenBreakCheckingIsOn) {
    // Runs in a child because the console ends the process with code 255 when it decodes ^C.
    // Reaching return 0 would mean that the key was treated as ordinary input.
    int rc = run_in_child([&] {
        dos_set_ctrl_break(true);
        type("\x03");
        con_key_wait(500);
        return 0;
    });
    EXPECT_EQ(rc, 255);
}

TEST(ConsoleKeysAbsent, NoKeyboardNeverHangs) {
    setenv("FOSSIL_CONSOLE", "none", 1);
    EXPECT_EQ(con_key_peek(), -1);
    EXPECT_FALSE(con_key_wait(1));
    // With no key source, a read answers 0 at once, where waiting would hang the test.
    EXPECT_EQ(con_key_read(), 0);
}

// A pty as FOSSIL_CONSOLE: rendered there, keys read raw without echo,
// and the terminal given back as it was when the program ends.
TEST(ConsoleTty, PtyConsoleIsRawWhileRunningAndRestoredAtExit) {
    // O_NOCTTY keeps the pty from becoming the controlling terminal of the test program.
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(0, grantpt(master));
    ASSERT_EQ(0, unlockpt(master));
    std::string slave = ptsname(master);
    // The parent holds the slave open for the whole test, so the settings can still be read after
    // the child has gone.
    int slave_fd = open(slave.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave_fd, 0);
    termios before;
    ASSERT_EQ(0, tcgetattr(slave_fd, &before));
    // If echo were off to begin with, finding it off later would say nothing.
    ASSERT_TRUE(before.c_lflag & ECHO);

    // Forks by hand because the parent has to act while the child is running, and because
    // run_in_child ends with _exit, which would skip the restore.
    pid_t pid = fork();
    if (pid == 0) {
        setenv("FOSSIL_CONSOLE", slave.c_str(), 1);
        con_attach(255, false);
        con_stdout("Ready");
        exit(con_key_read() == 0x1E61 ? 0 : 1);      // exit: the restore runs from atexit
    }
    std::string out;
    char buf[4096];
    // The text may come in several reads and among escape sequences, so the pieces are collected
    // until the word is complete. Two silent seconds end the loop.
    while (out.find("Ready") == std::string::npos) {
        pollfd p = {master, POLLIN, 0};
        if (poll(&p, 1, 2000) <= 0) break;
        ssize_t n = read(master, buf, sizeof buf);
        if (n <= 0) break;
        out.append(buf, size_t(n));
    }
    ASSERT_NE(out.find("Ready"), std::string::npos);
    termios during;
    // Settings belong to the terminal, not to a descriptor, so the parent sees through its own
    // slave_fd what the child has set.
    ASSERT_EQ(0, tcgetattr(slave_fd, &during));
    EXPECT_FALSE(during.c_lflag & (ECHO | ICANON | ISIG));
    // The key goes out only after the settings were read; it lets the child finish, and finishing
    // puts the old settings back.
    ASSERT_EQ(write(master, "a", 1), 1);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    termios after;
    ASSERT_EQ(0, tcgetattr(slave_fd, &after));
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    close(slave_fd);
    close(master);
}
