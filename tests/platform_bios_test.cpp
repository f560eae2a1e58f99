// The BIOS stand-in: the tick counter and the DESQview presence calls.
#include "platform/bios.h"
#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>

TEST(PlatformBios, TicksAtTimesOfDay) {
    struct { uint32_t seconds, micros, ticks; } cases[] = {
        {0, 0, 0}, {1, 0, 18}, {3600, 500000, 65552}, {43200, 0, 786520},
        {86399, 999999, BIOS_TICKS_PER_DAY - 1}, {86400, 0, BIOS_TICKS_PER_DAY - 1},  // leap second
    };
    for (auto &c : cases) EXPECT_EQ(c.ticks, bios_ticks_of_day(c.seconds, c.micros)) << c.seconds;
}

// A UTC time at a fixed offset: the day wraps both ways.
TEST(PlatformBios, TicksAtAFixedOffset) {
    struct { int64_t utc; int32_t offset; uint32_t seconds_of_day; } cases[] = {
        {0, 0, 0}, {3600, -7200, 82800}, {20000 * 86400LL + 43200, 3600, 46800},
        {20000 * 86400LL + 82800, 7200, 3600}, {-1, 0, 86399},
    };
    for (auto &c : cases) EXPECT_EQ(bios_ticks_of_day(c.seconds_of_day, 5), bios_ticks_at(c.utc, 5, c.offset)) << c.utc;
}

static uint32_t fixed_ticks() { return 1234; }

// The counter follows the local wall clock, not UTC (a daylight-saving
// change during a run is tried on a whole call, in timeout_test).
TEST(PlatformBios, TicksFollowLocalTimeAndTheHook) {
    setenv("TZ", "EAST-3", 1);
    tzset();
    for (int attempt = 0; attempt < 3; attempt++) {
        uint32_t before = bios_ticks_of_day(uint32_t((time(nullptr) + 3 * 3600) % 86400), 0);
        uint32_t ticks = bios_ticks();
        if (ticks < before) continue;                        // midnight passed in between
        EXPECT_LE(ticks - before, 40u);
        break;
    }
    bios_set_tick_source(fixed_ticks);
    EXPECT_EQ(1234u, bios_ticks());
    bios_set_tick_source(nullptr);
    EXPECT_NE(1234u, bios_ticks());
}

TEST(PlatformBios, DesqviewPresenceCall) {
    struct { const char *version; uint16_t al, bx; } cases[] = {
        {nullptr, 0xFF, 0x1111}, {"", 0xFF, 0x1111}, {"junk", 0xFF, 0x1111},
        {"2.26", 0, 0x021A}, {"2.0", 0, 0x0200}, {"0x0002", 0, 0x0002}, {"2", 0, 0x0002},
    };
    for (auto &c : cases) {
        if (c.version) setenv("DESQVIEW_VERSION", c.version, 1);
        else unsetenv("DESQVIEW_VERSION");
        x86_regs r = {0x2B01, 0x1111, 0x4445, 0x5351, 0, 0};
        dos_int21(&r);
        EXPECT_EQ(c.al, r.ax & 0xFF) << (c.version ? c.version : "unset");
        EXPECT_EQ(0x2B, r.ax >> 8);
        EXPECT_EQ(c.bx, r.bx) << (c.version ? c.version : "unset");
    }
    x86_regs other = {0x2B01, 0, 0x4445, 0x0000, 0, 0};     // a real set-date call
    dos_int21(&other);
    EXPECT_EQ(0x2BFF, other.ax);
}

TEST(PlatformBios, Int15AnswersOnlyTheSetting) {
    struct { const char *setting; uint16_t ax, bx, want; } cases[] = {
        {nullptr, 0x110B, 0x0200, 0x110B}, {"1", 0x110B, 0x0200, 0x0002},
        {"1", 0x110B, 0x0002, 0x110B}, {"1", 0x1022, 0x0000, 0x1022}, {"0", 0x110B, 0x0200, 0x110B},
    };
    for (auto &c : cases) {
        if (c.setting) setenv("DESQVIEW_INT15_2", c.setting, 1);
        else unsetenv("DESQVIEW_INT15_2");
        x86_regs r = {c.ax, c.bx, 0, 0, 0, 0};
        bios_int15(&r);
        EXPECT_EQ(c.want, r.ax);
    }
}
