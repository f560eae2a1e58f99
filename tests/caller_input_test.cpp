// Key input: the deadline arithmetic of the idle time-out (including waits
// that start shortly before midnight), the key wait with its warning,
// time-out and carrier watch, line input and single-key input.
#include "tests/harness/unit.h"
#include "tests/harness/call_harness.h"
#include "comm/comm.h"
#include "common/call_state.h"
#include "common/stream.h"
#include "common/text.h"
#include "platform/bios.h"
#include <unistd.h>
#include <vector>

TEST(KeyDeadline, Arithmetic) {
    struct { uint32_t now; uint32_t deadline; uint32_t warning; bool wrapped; } cases[] = {
        {0, 3278, 2186, false},
        {100000, 103278, 102186, false},
        {1567814, 1571092, 1570000, false},     // last start whose warning stands
        {1567815, 1571093, 0, false},           // the band: warning at once
        {1569760, 1573038, 0, false},
        {1569761, 1573038, 0, false},           // last start that does not wrap: held below the last tick
        {1569762, 0, 0, true},                  // wraps onto the new day's count
        {1570000, 238, 0, true},
        {1571000, 1238, 146, true},
        {1573039, 3277, 2185, true},
    };
    for (const auto &c : cases) {
        key_deadline d = compute_key_deadline(c.now);
        EXPECT_EQ(d.deadline, c.deadline) << "now " << c.now;
        EXPECT_EQ(d.warning, c.warning) << "now " << c.now;
        EXPECT_EQ(d.wrapped, c.wrapped) << "now " << c.now;
    }
}

// The tick counter as a script: one value per read, the last one repeated.
// A key can be made to arrive on the caller's line at a given read.
static std::vector<uint32_t> tick_script;
static size_t tick_reads;
static size_t key_at_read = SIZE_MAX;
static char key_to_arrive;

static uint32_t scripted_ticks() {
    size_t i = tick_reads++;
    if (i == key_at_read) fossil_script->remote_keys.push_back(key_to_arrive);
    return tick_script[i < tick_script.size() ? i : tick_script.size() - 1];
}

class CallerInput : public DoorTest {
protected:
    void SetUp() override {
        DoorTest::SetUp();
        set_ticks({1000});
        key_at_read = SIZE_MAX;
        fill_month_names();
        write_file("SYSTEM.LOG", "");
        open_system_log();
    }
    void TearDown() override {
        bios_set_tick_source(nullptr);
        DoorTest::TearDown();
    }
    void set_ticks(std::vector<uint32_t> t) {
        tick_script = std::move(t);
        tick_reads = 0;
        bios_set_tick_source(scripted_ticks);
    }
    int wait(uint16_t port, uint16_t *scan = nullptr, uint16_t *ch = nullptr) {
        uint16_t s = 0, c = 0;
        int answer = wait_for_key(port, &s, &c);
        if (scan) *scan = s;
        if (ch) *ch = c;
        return answer;
    }
};

TEST_F(CallerInput, SourcesAndTheirAnswers) {
    fossil.local_keys = {0x1E61};       // 'a' with its scan code
    fossil.remote_keys = "\xE9";
    uint16_t scan, ch;
    EXPECT_EQ(KEY_LOCAL, wait(0, &scan, &ch));
    EXPECT_EQ(scan, 0x1E);
    EXPECT_EQ(ch, 'a');
    EXPECT_EQ(KEY_REMOTE, wait(0, &scan, &ch));
    EXPECT_EQ(scan, 0xFFFF);
    EXPECT_EQ(ch, 0xE9);
    EXPECT_EQ(fossil.sent, "");
}

TEST_F(CallerInput, LocalKeyWithCodeFFIsNoKey) {
    fossil.local_keys = {0x00FF};
    fossil.remote_keys = "r";
    uint16_t ch;
    EXPECT_EQ(KEY_REMOTE, wait(0, nullptr, &ch));
    EXPECT_EQ(ch, 'r');
}

TEST_F(CallerInput, LocalModeNeverPollsTheModem) {
    fossil.carrier = false;
    fossil.remote_keys = "r";
    fossil.local_keys = {0x2E63};
    uint16_t ch;
    EXPECT_EQ(KEY_LOCAL, wait(LOCAL_PORT, nullptr, &ch));
    EXPECT_EQ(ch, 'c');
    EXPECT_EQ(fossil.remote_keys, "r");
}

TEST_F(CallerInput, CarrierLostWhileWaiting) {
    fossil.carrier = false;
    EXPECT_EQ(103, exit_code_of([&] { wait(0); }));
    EXPECT_EQ(fossil.sent, "");
    EXPECT_EQ(fossil.deinit_calls, 1);
    std::string log = read_file("SYSTEM.LOG");
    EXPECT_NE(log.find("  TWK ***ERROR*** CODE=103 -+- Carrier Lost!\r\n"), std::string::npos) << log;
}

// Idle timing: ticks as the wait reads them (the start, then one read per
// pass after the poll), the read at which a key arrives, and the outcome.
TEST_F(CallerInput, IdleWarningAndTimeout) {
    const std::string beeps = "\a\a\a";
    const std::string timeout = "\a\n\r\r***ERROR*** -=> Input Timed Out!\r\n\a";
    struct {
        const char *what;
        uint16_t port;
        std::vector<uint32_t> ticks;
        size_t key_read;        // SIZE_MAX: no key
        int exit_code;          // -1: the key is returned
        std::string sent;
    } cases[] = {
        {"key before the warning", 0, {1000, 1500, 3000}, 1, -1, ""},
        {"key in the last tick", 0, {1000, 2000, 4278}, 1, -1, beeps},
        {"key read one tick late", 0, {1000, 2000, 4279}, 1, 69, timeout},
        {"warning then time-out", 0, {1000, 3187, 3500, 4279}, SIZE_MAX, 69, beeps + timeout},
        {"wait in the band: beeps on the first pass", 0, {1568000, 1568001}, 0, -1, beeps},
        {"deadline on the last tick: times out there", 0, {1569761, 1573038, 1573039}, SIZE_MAX, 69,
         beeps + timeout},
        {"wrapped: nothing tested before midnight", 0, {1570000, 1572000, 1573039}, 2, -1, ""},
        {"wrapped: time-out after midnight", 0, {1570000, 1572000, 100, 239}, SIZE_MAX, 69, beeps + timeout},
        {"local call times out alike", LOCAL_PORT, {1000, 4279}, SIZE_MAX, 69, timeout},
    };
    for (const auto &c : cases) {
        fossil.sent.clear();
        fossil.remote_keys.clear();
        fossil.screen.clear();
        set_ticks(c.ticks);
        key_at_read = c.key_read;
        key_to_arrive = 'k';
        EXPECT_EQ(c.exit_code, exit_code_of([&] { wait(c.port); })) << c.what;
        // a local call sees the texts on the local screen only
        EXPECT_EQ(c.port == LOCAL_PORT ? fossil.screen : fossil.sent, c.sent) << c.what;
    }
}

TEST_F(CallerInput, TimeoutLogsAndReleasesTheDriver) {
    set_ticks({1000, 4279});
    EXPECT_EQ(69, exit_code_of([&] { wait(0); }));
    EXPECT_EQ(fossil.flushes, 1);
    EXPECT_EQ(fossil.deinit_calls, 1);
    std::string log = read_file("SYSTEM.LOG");
    EXPECT_NE(log.find("  TWK ***ERROR*** -=> Input Timed Out!\r\n"), std::string::npos) << log;
}

TEST_F(CallerInput, ReadLine) {
    struct {
        const char *what;
        std::vector<uint16_t> local;
        std::string keys;
        int max;
        std::string stored;     // the buffer up to and with its NUL
        std::string echo;
        std::string left;       // keys not taken
    } cases[] = {
        {"backspace first", {}, "\bA\r", 80, std::string("A\0", 2), "\aA\r", ""},
        {"A B backspace", {}, "AB\b\r", 80, std::string("A\0", 2), "AB\b \b\r", ""},
        {"full line needs no CR", {}, "abcd", 3, std::string("abc\0", 4), "abc", "d"},
        {"DEL is stored", {}, "x\x7f\r", 10, std::string("x\x7f\0", 3), "x\x7f\r", ""},
        {"local extended key cuts the line", {0x3B00}, "B\r", 10, std::string("\0B\0", 3), "B\r", ""},
    };
    for (const auto &c : cases) {
        fossil.sent.clear();
        fossil.local_keys = c.local;
        fossil.remote_keys = c.keys;
        char buffer[81];
        memset(buffer, '#', sizeof buffer);
        read_line(0, buffer, c.max);
        EXPECT_EQ(std::string(buffer, c.stored.size()), c.stored) << c.what;
        EXPECT_EQ(fossil.sent, c.echo) << c.what;
        EXPECT_EQ(fossil.remote_keys, c.left) << c.what;
    }
}

TEST_F(CallerInput, ReadKeyUpperKeepsLastKey) {
    fossil.remote_keys = "q1\xE4";
    EXPECT_EQ('Q', read_key_upper(0));
    EXPECT_EQ(call.last_key, 'Q');
    EXPECT_EQ('1', read_key_upper(0));
    EXPECT_EQ(0xE4, read_key_upper(0));        // only a to z change
    EXPECT_EQ(call.last_key, 0xE4);
    EXPECT_EQ(fossil.sent, "");                 // not echoed
}

// The orderly end: every stream closed (its data on disk), the node's five
// bundle files deleted, other nodes' files and a SysOpOut bundle left alone.
using ExitCleanup = DoorTest;

TEST_F(ExitCleanup, DeletesTheNodesBundleUnlessSysOpOut) {
    const char *node3[] = {"BAT3MAIL.VLT", "AREAS3.VLT", "USER3.VLT", "SUMMARY3.VLT", "MAIL3IDX.VLT"};
    for (bool sysop_out : {false, true}) {
        call_state_reset();
        call.node_char = '3';
        if (sysop_out) str_copy(call.SysOpOut, sizeof call.SysOpOut, "C:\\OUT\\");
        for (const char *name : node3) write_file(name, "x");
        write_file("BAT1MAIL.VLT", "other node");
        dstream *open_file = ds_open("NOTES.TXT", "wb");
        ASSERT_NE(open_file, nullptr);
        ds_puts("kept", open_file);
        exit_cleanup();
        for (const char *name : node3) EXPECT_EQ(file_exists(name), sysop_out) << name;
        EXPECT_TRUE(file_exists("BAT1MAIL.VLT"));
        EXPECT_EQ(read_file("NOTES.TXT"), "kept");
        EXPECT_EQ(fossil.sent, "");
    }
}

static bool file_exists_in(const std::string &dir, const char *name) {
    return access((dir + "/" + name).c_str(), F_OK) == 0;
}

// On a real call: the caller hangs up at the first prompt.  Nothing more is
// sent, the console and the log say why, and the bundle files are gone.
TEST(CallerInputCall, CarrierLostAtAPrompt) {
    bbs_fixture fx;
    fx.write();
    door_call line;
    ASSERT_TRUE(line.start(fx.options()));
    ASSERT_TRUE(line.expect("(Y/N) ? ", 20000)) << line.received << line.door_stderr();
    size_t before = line.received.size();
    line.drop_carrier();
    EXPECT_EQ(line.wait_exit(), 103);
    EXPECT_EQ(line.received.size(), before);
    EXPECT_NE(line.transcript().find("***ERROR*** CODE=103 -+- Carrier Lost!"), std::string::npos)
        << line.transcript();
    std::string log = fx.read("SYSTEM.LOG");
    EXPECT_NE(log.find("  TWK ***ERROR*** CODE=103 -+- Carrier Lost!\r\n"), std::string::npos) << log;
    EXPECT_FALSE(file_exists_in(fx.dir, "BAT1MAIL.VLT"));
}
