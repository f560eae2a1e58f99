// The idle time-out against the real clock: the three-bell warning after two
// minutes without a key and the time-out at three, with time sped up by
// libfaketime in a child process so that the test takes seconds.
#include <gtest/gtest.h>
#include "comm/comm.h"
#include "platform/bios.h"
#include "platform/fossil_driver.h"
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

static const char FAKETIME_LIB[] = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1";
static const char CHILD_SETTING[] = "TWK_IDLE_CHILD";

// The child's driver: a silent line with the carrier up.  Every byte sent is
// reported on standard output with the tick count at which it went out.
static void silent_line(fossil_regs *r) {
    switch (reg_hi(r->ax)) {
    case 0x01: {
        char report[32];
        int n = snprintf(report, sizeof report, "%u %u\n", unsigned(reg_lo(r->ax)), unsigned(bios_ticks()));
        if (write(1, report, size_t(n)) != n) {}
        r->ax = 0x6088;
        break;
    }
    case 0x03: r->ax = 0x6088; break;
    case 0x0C: case 0x0D: r->ax = 0xFFFF; break;
    default: r->ax = 0; break;
    }
}

// Runs only as the child of the test below: one key wait that never gets a key.
TEST(IdleTimeout, ChildWait) {
    if (!getenv(CHILD_SETTING)) GTEST_SKIP() << "runs as the child of IdleTimeout.RealClock";
    fossil_set_interrupt_hook(silent_line);
    printf("start %u\n", unsigned(bios_ticks()));
    fflush(stdout);
    uint16_t scan, ch;
    wait_for_key(0, &scan, &ch);
    printf("returned\n");
    fflush(stdout);
}

struct sent_byte { unsigned byte, ticks; };

TEST(IdleTimeout, RealClock) {
    if (getenv(CHILD_SETTING)) GTEST_SKIP();
    if (access(FAKETIME_LIB, R_OK) != 0) GTEST_SKIP() << "libfaketime is not installed";
    int out[2];
    ASSERT_EQ(0, pipe(out));
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        dup2(out[1], 1);
        close(out[0]);
        setenv(CHILD_SETTING, "1", 1);
        setenv("LD_PRELOAD", FAKETIME_LIB, 1);
        setenv("FAKETIME", "@2026-03-05 12:00:00 x20", 1);   // noon: no midnight in the wait
        execl("/proc/self/exe", "twk_tests", "--gtest_filter=IdleTimeout.ChildWait", (char *)nullptr);
        _exit(127);
    }
    close(out[1]);
    std::string text;
    char buf[4096];
    ssize_t n;
    while ((n = read(out[0], buf, sizeof buf)) > 0) text.append(buf, size_t(n));
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << text;
    EXPECT_EQ(WEXITSTATUS(status), 69) << text;

    unsigned start = 0;
    std::vector<sent_byte> sent;
    std::string bytes;
    FILE *f = fmemopen(text.data(), text.size(), "r");
    char line[128];
    while (fgets(line, sizeof line, f)) {
        unsigned a, b;
        if (sscanf(line, "start %u", &a) == 1) start = a;
        else if (sscanf(line, "%u %u", &a, &b) == 2) { sent.push_back({a, b}); bytes.push_back(char(a)); }
    }
    fclose(f);
    ASSERT_NE(start, 0u) << text;
    ASSERT_EQ(bytes, "\a\a\a\a\n\r\r***ERROR*** -=> Input Timed Out!\r\n\a");
    ASSERT_EQ(sent.size(), bytes.size());
    // The warning comes once the counter passes two minutes (3278 - 1092
    // ticks), the time-out once it passes three (3278 ticks); about 18.2
    // ticks are a second.
    const unsigned slack = 182;
    EXPECT_GT(sent[0].ticks, start + 2186);
    EXPECT_LT(sent[0].ticks, start + 2186 + slack);
    EXPECT_GT(sent[3].ticks, start + 3278);
    EXPECT_LT(sent[3].ticks, start + 3278 + slack);
}
