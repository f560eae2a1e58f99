// The FOSSIL stand-in through its interrupt, on real descriptors: a
// socketpair as FOSSIL_PORTn=fd:N, a pty as a tty path, and stdio in a
// child process.
#include <gtest/gtest.h>
#include "platform/fossil_driver.h"
#include "platform/fossil_line.h"
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

// One call of the driver: function in AH, argument in AL, port in DX, and the other registers 0.
// All registers come back, for callers that need more than AX.
static fossil_regs call_fossil(uint8_t ah, uint8_t al, uint16_t port) {
    fossil_regs r = {};
    r.ax = reg_make(ah, al);
    r.dx = port;
    fossil_interrupt(&r);
    return r;
}
static uint16_t fossil_ax(uint8_t ah, uint8_t al, uint16_t port) { return call_fossil(ah, al, port).ax; }

// Function 1Bh into buf, cx bytes of it; returns AX.
static uint16_t driver_info(uint8_t *buf, uint16_t cx) {
    // The far address packs the segment into the high 16 bits and the offset into the low 16. The
    // driver expects the buffer in ES:DI and its size in CX.
    uint32_t fa = far_address(buf);
    fossil_regs r = {};
    r.ax = 0x1B00;
    r.cx = cx;
    r.es = uint16_t(fa >> 16);
    r.di = uint16_t(fa);
    fossil_interrupt(&r);
    return r.ax;
}

// Takes effect when the line is opened, so it has to come before function 04h for that port.
static void set_port(int port, const std::string &value) {
    setenv(("FOSSIL_PORT" + std::to_string(port)).c_str(), value.c_str(), 1);
}

// Reads from fd until `n` bytes came or a second passed without any.
static std::string read_peer(int fd, size_t n) {
    std::string got;
    char buf[65536];
    while (got.size() < n) {
        // The second starts anew after each piece, so slow but steady output isn't cut off. More
        // than n bytes may come back. A caller that asks for more than will be sent reads on to
        // end of file or to a silent second.
        pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, 1000) <= 0) break;
        ssize_t r = read(fd, buf, sizeof buf);
        if (r <= 0) break;
        got.append(buf, size_t(r));
    }
    return got;
}

// Polls function 03h until pred holds for its answer (two seconds at most).
template <class P> static bool status_becomes(uint16_t port, P pred) {
    // The steady clock isn't moved by changes to the system time. Polling is needed because a byte
    // or a hang-up on the other end shows up in the status only after a while.
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (std::chrono::steady_clock::now() < end) {
        if (pred(fossil_ax(0x03, 0, port))) return true;
        usleep(1000);
    }
    return false;
}

// Each test gets a fresh socketpair as port 0. The line itself isn't opened until the test calls
// function 04h.
class FossilLine : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("FOSSIL_CONSOLE", "none", 1);
        ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, sv));
        set_port(0, "fd:" + std::to_string(sv[0]));
    }
    void TearDown() override {
        // The line lives in the driver's table beyond the test, so it is closed here; otherwise
        // the next test would find port 0 still tied to the old descriptors.
        if (fossil_line *l = line_find(0)) line_close(l);
        close(sv[0]);
        // A test that closes the caller's end itself sets it to -1, so that a number already
        // reused isn't closed a second time.
        if (sv[1] >= 0) close(sv[1]);
    }
    // The bytes are only queued; a flush, or a call that looks for input, sends them on.
    void send_text(const char *s) {
        for (; *s; s++) call_fossil(0x01, uint8_t(*s), 0);
    }
    int sv[2] = {-1, -1};       // sv[0]: the door's line, sv[1]: the caller
};

TEST_F(FossilLine, InitAnswersSignatureAndDriverInfo) {
    fossil_regs r = call_fossil(0x04, 0, 0);
    EXPECT_EQ(r.ax, 0x1954);
    // BH holds the driver's revision, 5, and BL the highest function it supports, 1Bh.
    EXPECT_EQ(r.bx, 0x051B);

    uint8_t info[19] = {};
    EXPECT_EQ(driver_info(info, 19), 19);
    // The block starts with its own size, low byte first.
    EXPECT_EQ(info[0] | info[1] << 8, 19);
    EXPECT_EQ(info[2], 5);
    // The id string is given as a far pointer: offset in bytes 4 and 5, segment in 6 and 7, while
    // far_pointer wants the segment first.
    const char *id = static_cast<const char *>(far_pointer(uint16_t(info[6] | info[7] << 8), uint16_t(info[4] | info[5] << 8)));
    ASSERT_NE(id, nullptr);
    EXPECT_STREQ(id, "twkdoor POSIX FOSSIL stand-in");
    EXPECT_EQ(info[16], 80);
    EXPECT_EQ(info[17], 25);

    // A shorter buffer gets only what fits.
    uint8_t small[6];
    memset(small, 0xAA, sizeof small);
    // With a limit of 4, bytes 0 to 3 are filled and the call answers 4. Byte 4 keeps its 0xAA, so
    // nothing was written past the limit.
    EXPECT_EQ(driver_info(small, 4), 4);
    EXPECT_EQ(small[3], 1);
    EXPECT_EQ(small[4], 0xAA);
}

TEST_F(FossilLine, TransmitReachesThePeerOnFlushOrWhenInputIsAwaited) {
    ASSERT_EQ(fossil_ax(0x04, 0, 0), 0x1954);
    send_text("Hello");
    // Function 01h answers with the port status, so the door can notice a lost caller from the
    // send call alone.
    uint16_t st = fossil_ax(0x01, '!', 0);
    EXPECT_TRUE(st & 0x80) << "carrier in the 01h status";
    EXPECT_TRUE(st & 0x08);
    fossil_ax(0x08, 0, 0);
    EXPECT_EQ(read_peer(sv[1], 6), "Hello!");

    send_text("more");
    // No flush here: peeking at an empty input sends the queue, so a prompt is on the caller's
    // screen before the door starts to wait.
    EXPECT_EQ(fossil_ax(0x0C, 0, 0), 0xFFFF);
    EXPECT_EQ(read_peer(sv[1], 4), "more");
}

TEST_F(FossilLine, ReceivePeekAndStatus) {
    ASSERT_EQ(fossil_ax(0x04, 0, 0), 0x1954);
    EXPECT_EQ(fossil_ax(0x0C, 0, 0), 0xFFFF);
    ASSERT_EQ(write(sv[1], "AB", 2), 2);
    // Bit 0100h of the status means that received bytes are waiting. The test waits for it because
    // function 0Ch answers FFFFh while nothing has arrived.
    EXPECT_TRUE(status_becomes(0, [](uint16_t s) { return (s & 0x0100) != 0; }));
    EXPECT_EQ(fossil_ax(0x0C, 0, 0), 'A');
    EXPECT_EQ(fossil_ax(0x0C, 0, 0), 'A') << "peek leaves the byte";
    EXPECT_EQ(fossil_ax(0x02, 0, 0), 'A');
    EXPECT_EQ(fossil_ax(0x02, 0, 0), 'B');
    EXPECT_EQ(fossil_ax(0x0C, 0, 0), 0xFFFF);
    EXPECT_FALSE(fossil_ax(0x03, 0, 0) & 0x0100);

    // 8-bit clean, including the bytes that look like FFFFh's low half.
    ASSERT_EQ(write(sv[1], "\xFF\x00", 2), 2);
    // A received FFh comes back as 00FFh, so the full FFFFh can still mean that there is no byte.
    EXPECT_EQ(fossil_ax(0x02, 0, 0), 0xFF);
    EXPECT_EQ(fossil_ax(0x02, 0, 0), 0x00);
}

TEST_F(FossilLine, CarrierDropsWhenThePeerCloses) {
    ASSERT_EQ(fossil_ax(0x04, 0, 0), 0x1954);
    EXPECT_TRUE(fossil_ax(0x03, 0, 0) & 0x80);
    close(sv[1]);
    sv[1] = -1;
    EXPECT_TRUE(status_becomes(0, [](uint16_t s) { return (s & 0x80) == 0; }));
    EXPECT_FALSE(fossil_ax(0x01, 'x', 0) & 0x80);
    // Bit 15 marks a receive that ended without a byte. Without it, the door would wait for ever
    // on a caller who is gone.
    EXPECT_EQ(fossil_ax(0x02, 0, 0) & 0x8000, 0x8000) << "receive does not wait on a dead line";
}

TEST_F(FossilLine, WriteToAClosedPeerIsCarrierLossNotSigpipe) {
    ASSERT_EQ(fossil_ax(0x04, 0, 0), 0x1954);
    // The caller stops reading but keeps its end open, so the loss can show only through failing
    // writes, not through end of file. An unhandled SIGPIPE would kill the test program at this
    // point.
    shutdown(sv[1], SHUT_RD);
    for (int i = 0; i < 20000; i++) call_fossil(0x01, 'x', 0);
    fossil_ax(0x08, 0, 0);
    EXPECT_FALSE(fossil_ax(0x03, 0, 0) & 0x80);
}

TEST_F(FossilLine, LowerDtrSendsWhatIsQueuedThenClosesTheSocket) {
    ASSERT_EQ(fossil_ax(0x04, 0, 0), 0x1954);
    send_text("bye");
    fossil_ax(0x06, 0, 0);
    // Asking for far more than three bytes keeps the read going after "bye", until the closed
    // socket ends it.
    EXPECT_EQ(read_peer(sv[1], 100), "bye") << "then end of file";
    EXPECT_FALSE(fossil_ax(0x03, 0, 0) & 0x80);
}

TEST_F(FossilLine, DeinitLeavesTheLineOpenForTheNextInit) {
    ASSERT_EQ(fossil_ax(0x04, 0, 0), 0x1954);
    send_text("before");
    // Function 05h must send the queue by itself, as no flush comes before it and another program
    // may use the line next.
    fossil_ax(0x05, 0, 0);
    EXPECT_EQ(read_peer(sv[1], 6), "before");
    EXPECT_EQ(fossil_child_line_fd(), sv[0]);
    // A transfer program uses the line meanwhile.
    ASSERT_EQ(write(sv[0], "child", 5), 5);
    // The text went straight to the descriptor, past the driver, which shows that 05h left the
    // socket open.
    EXPECT_EQ(read_peer(sv[1], 5), "child");
    // The second init finds the same line again, still with carrier.
    ASSERT_EQ(fossil_ax(0x04, 0, 0), 0x1954);
    EXPECT_TRUE(fossil_ax(0x03, 0, 0) & 0x80);
    send_text("after");
    fossil_ax(0x08, 0, 0);
    EXPECT_EQ(read_peer(sv[1], 5), "after");
}

TEST_F(FossilLine, PurgesAndBreakCheck) {
    ASSERT_EQ(fossil_ax(0x04, 0, 0), 0x1954);
    ASSERT_EQ(write(sv[1], "a\x03z", 3), 3);
    EXPECT_TRUE(status_becomes(0, [](uint16_t s) { return (s & 0x0100) != 0; }));
    // Bit 0 tells that a ^C has come in, even though it stands behind an unread a. Asking clears
    // it, so the second call answers 0.
    EXPECT_EQ(fossil_ax(0x10, 1, 0) & 1, 1);
    EXPECT_EQ(fossil_ax(0x10, 1, 0) & 1, 0) << "reported once";
    // Empties the input, so the a and the z are never received.
    fossil_ax(0x0A, 0, 0);
    EXPECT_EQ(fossil_ax(0x0C, 0, 0), 0xFFFF);

    send_text("lost");
    // Drops output that is still queued. Had "lost" been sent already, it would reach the caller
    // ahead of "kept" and fail the check below.
    fossil_ax(0x09, 0, 0);
    send_text("kept");
    fossil_ax(0x08, 0, 0);
    EXPECT_EQ(read_peer(sv[1], 4), "kept");
}

TEST_F(FossilLine, FloodOfOutputArrivesWhole) {
    ASSERT_EQ(fossil_ax(0x04, 0, 0), 0x1954);
    const size_t n = 200 * 1024;
    std::string sent(n, 0);
    // i * 7 alone repeats every 256 bytes; the i / 251 term shifts the pattern, so a lost, doubled
    // or swapped block shows up as a difference.
    for (size_t i = 0; i < n; i++) sent[i] = char((i * 7 + i / 251) & 0xFF);
    std::string got;
    // The caller has to read at the same time. 200 KiB may be more than the socket holds, and the
    // sender would then wait for room that never comes.
    std::thread reader([&] { got = read_peer(sv[1], n); });
    for (size_t i = 0; i < n; i++) call_fossil(0x01, uint8_t(sent[i]), 0);
    fossil_ax(0x08, 0, 0);
    reader.join();
    EXPECT_EQ(got.size(), n);
    // Compared as a plain condition, so a failure doesn't print both texts in full.
    EXPECT_TRUE(got == sent);
}

TEST(FossilPorts, BadSettingsMakeInitFail) {
    setenv("FOSSIL_CONSOLE", "none", 1);
    int p[2];
    ASSERT_EQ(0, pipe(p));
    char plain[] = "/tmp/twkfossil.XXXXXX";
    int plain_fd = mkstemp(plain);
    ASSERT_GE(plain_fd, 0);
    // Each value must be refused as a whole: a text that isn't a number, trailing letters, a
    // number too large, a descriptor not open both ways, a missing device and an ordinary file.
    const std::string cases[] = {
        "fd:abc", "fd:-1", "fd:", "fd:3x", "fd:99999999999", "fd:987",
        "fd:" + std::to_string(p[0]),           // one-way descriptor
        "/nonexistent/ttyS9",
        plain,                                  // not a terminal
    };
    // Each case gets a port of its own, 1 to 9, so no earlier attempt can influence the next.
    int port = 1;
    for (const std::string &c : cases) {
        set_port(port, c);
        EXPECT_EQ(fossil_ax(0x04, 0, uint16_t(port)), 0) << c;
        // A failed init must leave no half-opened line in the table, where later calls would find
        // it.
        EXPECT_EQ(line_find(port), nullptr) << c;
        port++;
    }
    EXPECT_EQ(fossil_ax(0x04, 0, 300), 0) << "no port beyond 255";
    close(p[0]);
    close(p[1]);
    close(plain_fd);
    unlink(plain);
}

TEST(FossilPorts, LocalPortHasNoLine) {
    setenv("FOSSIL_CONSOLE", "none", 1);
    EXPECT_EQ(fossil_ax(0x04, 0, 0xFF), 0x1954);
    // The local port reports carrier without a caller, so a door that watches for hang-ups keeps
    // running.
    EXPECT_TRUE(fossil_ax(0x03, 0, 0xFF) & 0x80);
    EXPECT_EQ(fossil_ax(0x0C, 0, 0xFF), 0xFFFF);
    EXPECT_EQ(fossil_ax(0x0D, 0, 0xFF), 0xFFFF);
    EXPECT_EQ(fossil_ax(0x10, 1, 0xFF), 0);
    // Hanging up and closing down must work with no line behind the port.
    fossil_ax(0x06, 0, 0xFF);
    fossil_ax(0x05, 0, 0xFF);
    EXPECT_EQ(fossil_child_line_fd(), -1);
}

TEST(FossilPorts, InterruptHookReplacesTheDriver) {
    // The hook takes a plain function pointer, so the lambda can't capture; a static carries the
    // count and is set to 0 in case the test runs more than once.
    static int calls;
    calls = 0;
    fossil_set_interrupt_hook([](fossil_regs *r) { calls++; r->ax = 0x4242; });
    EXPECT_EQ(fossil_ax(0x04, 0, 0), 0x4242);
    // Puts the real driver back; the hook is global and would otherwise answer the calls of later
    // tests.
    fossil_set_interrupt_hook(nullptr);
    EXPECT_EQ(calls, 1);
}

TEST(FarMemory, PointersMapToSegmentsAndBack) {
    char a[8], b[8];
    uint32_t fa = far_address(a), fb = far_address(b);
    EXPECT_NE(fa, fb);
    EXPECT_EQ(far_address(a), fa) << "the same pointer keeps its address";
    EXPECT_EQ(far_pointer(uint16_t(fa >> 16), uint16_t(fa)), a);
    // Offset 3 in b's segment is b + 3, so b begins at offset 0 of a segment of its own.
    EXPECT_EQ(far_pointer(uint16_t(fb >> 16), 3), b + 3);
    EXPECT_EQ(far_address(nullptr), 0u);
    EXPECT_EQ(far_pointer(0, 0), nullptr);
    // A segment that was never given out gives null, not an address made up from the numbers.
    EXPECT_EQ(far_pointer(0xFFFF, 0), nullptr);
}

// Runs body in a child process (stdio rearranged there); wait_child gives
// its exit status.
template <class F> static pid_t start_child(F body) {
    // Returns while the child is still running, so the test can talk to it. A body that returns
    // ends in _exit and skips the driver's flush at exit; one that needs the flush calls exit
    // itself.
    pid_t pid = fork();
    if (pid == 0) _exit(body());
    return pid;
}
// Also reaps the child. Death by a signal gives 128 plus its number, which can't be taken for one
// of the small step codes the bodies return.
static int wait_child(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(FossilStdio, SocketOnStdioIsTheChildLineAndFlushesAtExit) {
    int sv[2];
    ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, sv));
    pid_t pid = start_child([&] {
        dup2(sv[0], 0);
        dup2(sv[0], 1);
        // The child's copy of the caller's end has to go, or the child would hold its own
        // connection open.
        close(sv[1]);
        unsetenv("FOSSIL_PORT0");
        setenv("FOSSIL_CONSOLE", "none", 1);
        if (fossil_ax(0x04, 0, 0) != 0x1954) return 1;
        // Both standard descriptors are the same socket, so 0 alone serves a transfer program in
        // both directions.
        if (fossil_child_line_fd() != 0) return 2;
        for (const char *s = "queued at exit"; *s; s++) call_fossil(0x01, uint8_t(*s), 0);
        // Must be exit and not a return: start_child would call _exit, and the queued text would
        // be lost.
        exit(0);                // the atexit flush sends it
    });
    close(sv[0]);
    EXPECT_EQ(read_peer(sv[1], 100), "queued at exit");
    EXPECT_EQ(wait_child(pid), 0);
    close(sv[1]);
}

// A child whose standard input and output are two pipes, as a BBS that runs
// the door on pipes gives it; body runs there with the driver not yet started.
template <class F> static pid_t start_on_pipes(int to_door[2], int from_door[2], F body) {
    // The child closes its copies of all four pipe ends after the dup2 calls. If it kept
    // from_door[0], it would itself count as a reader, and the parent closing its end would never
    // make a write fail.
    return start_child([&] {
        dup2(to_door[0], 0);
        dup2(from_door[1], 1);
        close(to_door[0]);
        close(to_door[1]);
        close(from_door[0]);
        close(from_door[1]);
        unsetenv("FOSSIL_PORT0");
        setenv("FOSSIL_CONSOLE", "none", 1);
        return body();
    });
}

TEST(FossilStdio, PipesCarryTextAndAClosedReaderIsCarrierLoss) {
    int to_door[2], from_door[2];
    ASSERT_EQ(0, pipe(to_door));
    ASSERT_EQ(0, pipe(from_door));
    pid_t pid = start_on_pipes(to_door, from_door, [&] {
        if (fossil_ax(0x04, 0, 0) != 0x1954) return 1;
        if (fossil_child_line_fd() != -1) return 2;   // no single two-way descriptor
        // The peek doesn't wait, so the loop turns until the k has arrived.
        while (fossil_ax(0x0C, 0, 0) == 0xFFFF) {}
        if (fossil_ax(0x02, 0, 0) != 'k') return 3;
        call_fossil(0x01, 'o', 0);
        fossil_ax(0x08, 0, 0);
        // Waits up to about two seconds for the carrier to drop, which the parent causes by
        // closing its read end.
        for (int i = 0; i < 2000 && (fossil_ax(0x03, 0, 0) & 0x80); i++) usleep(1000);
        return fossil_ax(0x03, 0, 0) & 0x80 ? 4 : 0;
    });
    close(to_door[0]);
    close(from_door[1]);
    ASSERT_EQ(write(to_door[1], "k", 1), 1);
    EXPECT_EQ(read_peer(from_door[0], 1), "o");
    // This is the event the child is polling for. The other pipe stays open until the child has
    // ended, so the loss comes from the output side and not from end of file on its input.
    close(from_door[0]);
    EXPECT_EQ(wait_child(pid), 0);
    close(to_door[1]);
}

TEST(FossilStdio, LowerDtrOnPipesClosesTheOutput) {
    int to_door[2], from_door[2];
    ASSERT_EQ(0, pipe(to_door));
    ASSERT_EQ(0, pipe(from_door));
    pid_t pid = start_on_pipes(to_door, from_door, [&] {
        if (fossil_ax(0x04, 0, 0) != 0x1954) return 1;
        call_fossil(0x01, 'z', 0);
        fossil_ax(0x06, 0, 0);
        char c;
        // Holds the child here until the parent sends a byte. If it could exit first, the exit
        // would close the pipe and hide whether 06h had done so.
        return read(0, &c, 1) == 1 ? 0 : 2;     // stays alive until the test has seen EOF
    });
    close(to_door[0]);
    close(from_door[1]);
    EXPECT_EQ(read_peer(from_door[0], 100), "z") << "then end of file";
    int status = 0;
    // 0 means that the child is still running.
    EXPECT_EQ(waitpid(pid, &status, WNOHANG), 0) << "the end of file came from 06h, not from the exit";
    ASSERT_EQ(write(to_door[1], "x", 1), 1);
    EXPECT_EQ(wait_child(pid), 0);
    close(from_door[0]);
    close(to_door[1]);
}

TEST(FossilStdio, SighupIsCarrierLoss) {
    int sv[2];
    ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, sv));
    pid_t pid = start_child([&] {
        setenv("FOSSIL_PORT0", ("fd:" + std::to_string(sv[0])).c_str(), 1);
        setenv("FOSSIL_CONSOLE", "none", 1);
        if (fossil_ax(0x04, 0, 0) != 0x1954) return 1;
        if (!(fossil_ax(0x03, 0, 0) & 0x80)) return 2;
        // Both ends of the socket are still open, so only the signal can take the carrier away.
        // With the default action the child would die, and wait_child would give 129.
        raise(SIGHUP);
        return fossil_ax(0x03, 0, 0) & 0x80 ? 3 : 0;
    });
    EXPECT_EQ(wait_child(pid), 0);
    close(sv[0]);
    close(sv[1]);
}

// A pty stands in for a serial port: the slave is the door's tty line.
TEST(FossilTty, PtyLineIsRawAndHangsUpWithTheMaster) {
    setenv("FOSSIL_CONSOLE", "none", 1);
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(0, grantpt(master));
    ASSERT_EQ(0, unlockpt(master));
    // Copied at once, because ptsname returns a buffer that its next call overwrites.
    std::string slave = ptsname(master);
    set_port(0, slave);
    ASSERT_EQ(fossil_ax(0x04, 0, 0), 0x1954);
    fossil_line *l = line_find(0);
    ASSERT_NE(l, nullptr);
    termios t;
    // Reads the settings through the line's own descriptor, to see what init made of the terminal.
    ASSERT_EQ(0, tcgetattr(l->in_fd, &t));
    EXPECT_FALSE(t.c_lflag & (ICANON | ECHO | ISIG));
    EXPECT_FALSE(t.c_oflag & OPOST);
    EXPECT_EQ(t.c_cflag & CSIZE, tcflag_t(CS8));
    EXPECT_EQ(fossil_child_line_fd(), l->in_fd);
    EXPECT_TRUE(fossil_ax(0x03, 0, 0) & 0x80) << "a pty reports no modem lines: carrier until hang-up";

    for (const char *s = "line\n"; *s; s++) call_fossil(0x01, uint8_t(*s), 0);
    fossil_ax(0x08, 0, 0);
    EXPECT_EQ(read_peer(master, 5), "line\n") << "no CR added";
    ASSERT_EQ(write(master, "\r\x03", 2), 2);
    EXPECT_TRUE(status_becomes(0, [](uint16_t s) { return (s & 0x0100) != 0; }));
    // With input translation on, the carriage return would have arrived as a line feed.
    EXPECT_EQ(fossil_ax(0x02, 0, 0), '\r');
    EXPECT_EQ(fossil_ax(0x02, 0, 0), 0x03) << "^C is data, not a signal";
    pollfd p = {master, POLLIN, 0};
    // A timeout with no data means that the bytes typed at the master didn't come back from the
    // terminal.
    EXPECT_EQ(poll(&p, 1, 50), 0) << "nothing echoed";

    // Closing the master is how a pty hangs up, the nearest thing to a dropped modem line.
    close(master);
    EXPECT_TRUE(status_becomes(0, [](uint16_t s) { return (s & 0x80) == 0; }));
    // No fixture cleans up here, so the line is taken off port 0 by hand.
    line_close(l);
}
