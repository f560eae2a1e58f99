// The idle time-out on a real call: the three-bell warning after two minutes
// without a key and the time-out at three (exit 69, the texts, the log
// line), with the door's clock sped up twentyfold by libfaketime.
#include <gtest/gtest.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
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

double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

TEST(IdleTimeout, WarningAtTwoMinutesTimeOutAtThree) {
    const std::string faketime = faketime_library();
    if (faketime.empty()) GTEST_SKIP() << "libfaketime is not installed (dpkg -L libfaketime)";
    bbs_fixture fx;
    fx.write();
    call_options o = fx.options();
    o.env.push_back({"LD_PRELOAD", faketime});
    o.env.push_back({"FAKETIME", "@2026-03-05 12:00:00 x" + std::to_string(SPEED)});  // noon: no midnight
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
    EXPECT_TRUE(std::regex_match(log, std::regex(R"(05-Mar-26 12:0[34]  TWK \*\*\*ERROR\*\*\* -=> Input Timed Out!\r\n)")))
        << log;
}

}  // namespace
