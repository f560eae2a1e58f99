// The idle time-out on a real call: the three-bell warning after two minutes
// without a key and the time-out at three (exit 69, the texts, the log
// line), with the door's clock sped up twentyfold by libfaketime.  Also
// across a daylight-saving change in the middle of the wait: the clock of
// the call stays at the offset it began with.
#include <gtest/gtest.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <regex>
#include <string>
#include <unistd.h>
#include "tests/harness/call_harness.h"

namespace {

// libfaketime.so.1 wherever the package put it (the directory names the
// architecture); empty when it is not installed.
std::string faketime_library() {
    std::string found;
    FILE *list = popen("dpkg -L libfaketime 2>/dev/null", "r");
    if (!list) return found;
    char line[4096];
    while (fgets(line, sizeof line, list)) {
        std::string path(line);
        while (!path.empty() && (path.back() == '\n' || path.back() == '\r')) path.pop_back();
        const std::string name = "/libfaketime.so.1";
        if (path.size() > name.size() && path.compare(path.size() - name.size(), name.size(), name) == 0 &&
            access(path.c_str(), R_OK) == 0)
            found = path;
    }
    pclose(list);
    return found;
}
const int SPEED = 20;
// Central European time with its daylight-saving rules (change at 01:00 UTC).
const char CET_ZONE[] = "CET-1CEST,M3.5.0,M10.5.0/3";

double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

struct idle_case {
    const char *name;
    const char *zone;           // TZ
    std::string faketime;       // FAKETIME
    const char *log_pattern;    // the whole SYSTEM.LOG
};

void PrintTo(const idle_case &c, std::ostream *os) { *os << c.name; }

// A relative FAKETIME that starts the door's clock at a UTC instant.
std::string starting_at_utc(int year, int month, int day, int hour, int minute) {
    struct tm tm = {};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    char text[64];
    snprintf(text, sizeof text, "%+ld x%d", long(timegm(&tm) - time(nullptr)), SPEED);
    return text;
}

const char TIMED_OUT_LOG[] = R"(\d\d-\w\w\w-26 \d\d:\d\d  TWK \*\*\*ERROR\*\*\* -=> Input Timed Out!\r\n)";

class IdleTimeout : public ::testing::TestWithParam<idle_case> {};

TEST_P(IdleTimeout, WarningAtTwoMinutesTimeOutAtThree) {
    const std::string faketime = faketime_library();
    if (faketime.empty()) GTEST_SKIP() << "libfaketime is not installed (dpkg -L libfaketime)";
    const idle_case &t = GetParam();
    bbs_fixture fx;
    fx.write();
    call_options o = fx.options();
    o.env.push_back({"LD_PRELOAD", faketime});
    o.env.push_back({"FAKETIME", t.faketime});
    o.env.push_back({"TZ", t.zone});
    // A sanitizer build wants its runtime first among the preloads; this
    // preload only fakes the clock, so let it stand before it.
    const char *asan = getenv("ASAN_OPTIONS");
    o.env.push_back({"ASAN_OPTIONS", std::string(asan ? asan : "") + ":verify_asan_link_order=0"});
    door_call call;
    ASSERT_TRUE(call.start(o));
    ASSERT_TRUE(call.expect("(Y/N) ? ", 20000)) << call.received << call.door_stderr();
    auto prompt = std::chrono::steady_clock::now();
    size_t after_prompt = call.seen;

    ASSERT_TRUE(call.expect("\a\a\a", 30000)) << call.unseen();
    double warning = seconds_since(prompt) * SPEED;
    const std::string timed_out = "\a\n\r\r***ERROR*** -=> Input Timed Out!\r\n\a";
    ASSERT_TRUE(call.expect(timed_out, 30000)) << call.unseen();
    double timeout = seconds_since(prompt) * SPEED;
    EXPECT_EQ(call.wait_exit(), 69);
    EXPECT_EQ(call.received.substr(after_prompt), "\a\a\a" + timed_out);

    // In fake seconds after the prompt: not before two minutes, not before
    // three, and a good minute apart.
    EXPECT_GE(warning, 115) << warning;
    EXPECT_GE(timeout, 175) << timeout;
    EXPECT_GE(timeout - warning, 50) << warning << " " << timeout;

    std::string log = fx.read("SYSTEM.LOG");
    EXPECT_TRUE(std::regex_match(log, std::regex(t.log_pattern))) << log;
}

// Noon: no midnight.  Autumn: the clocks go back an hour a minute after the
// start (an idle caller would hold the node for an hour).  Spring: they go
// forward (the time-out would come at once, without the warning).
INSTANTIATE_TEST_SUITE_P(
    Clock, IdleTimeout,
    ::testing::Values(
        idle_case{"Noon", "UTC0", "@2026-03-05 12:00:00 x" + std::to_string(SPEED),
                  R"(05-Mar-26 12:0[34]  TWK \*\*\*ERROR\*\*\* -=> Input Timed Out!\r\n)"},
        idle_case{"Autumn", CET_ZONE, starting_at_utc(2026, 10, 25, 0, 59), TIMED_OUT_LOG},
        idle_case{"Spring", CET_ZONE, starting_at_utc(2026, 3, 29, 0, 59), TIMED_OUT_LOG}),
    [](const ::testing::TestParamInfo<idle_case> &i) { return std::string(i.param.name); });

}  // namespace
