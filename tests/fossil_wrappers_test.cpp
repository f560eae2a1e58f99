// The FOSSIL wrappers: the registers each one hands the driver, the local
// port's answers given without an interrupt, the driver start with its
// fatal error 86, the start-up banner, and the port released and re-taken
// around a transfer program.
#include "tests/harness/unit.h"
#include "tests/screen_rows.h"
#include "comm/comm.h"
#include "common/call_state.h"
#include "platform/console.h"
#include "platform/fossil_driver.h"
#include <cstring>
#include <functional>

namespace {

// A driver that records every register record it is handed and answers
// with a fixed AX.
struct recorded_call { uint16_t ax, cx, dx; };
std::vector<recorded_call> recorded;
uint16_t answer_ax = 0;

// AX carries the function on the way in and the answer on the way out, so the registers are saved
// before AX is overwritten.
void recording_interrupt(fossil_regs *r) {
    recorded.push_back({r->ax, r->cx, r->dx});
    r->ax = answer_ax;
}

class FossilWrappers : public DoorTest {
protected:
    // recorded and answer_ax are globals that outlive a test, so they are reset here; otherwise
    // one test's calls would count in the next.
    void SetUp() override {
        DoorTest::SetUp();
        recorded.clear();
        answer_ax = 0;
    }
    // Tests that look at raw registers call this first; without it the calls go to the scripted
    // driver whose counters the fossil member holds.
    void record_calls() { fossil_set_interrupt_hook(recording_interrupt); }
};

TEST_F(FossilWrappers, EachWrapperPassesItsFunctionAndPort) {
    record_calls();
    // The high byte of ax is the function and the low byte its argument: transmitting 'A' (0x41)
    // gives 0x0141, and screen output of 'Z' (0x5A) gives 0x135A. dx is the port, 0 for the key
    // and screen calls, which take none.
    struct wrapper_case { const char *name; std::function<void()> call; uint16_t ax, dx; };
    const wrapper_case cases[] = {
        {"init", [] { fossil_init(1); }, 0x0400, 1},
        {"deinit", [] { fossil_deinit(1); }, 0x0500, 1},
        {"lower DTR", [] { fossil_lower_dtr(1); }, 0x0600, 1},
        {"flush", [] { fossil_flush_output(1); }, 0x0800, 1},
        {"purge output", [] { fossil_purge_output(1); }, 0x0900, 1},
        {"purge input", [] { fossil_purge_input(1); }, 0x0A00, 1},
        {"status", [] { carrier_present(1); }, 0x0300, 1},
        {"break check", [] { fossil_break_check(1); }, 0x1001, 1},
        {"transmit", [] { fossil_transmit(1, 'A'); }, 0x0141, 1},
        {"receive", [] { fossil_receive(1); }, 0x0200, 1},
        {"peek", [] { fossil_peek(1); }, 0x0C00, 1},
        {"key peek", [] { fossil_key_peek(); }, 0x0D00, 0},
        {"key read", [] { fossil_key_read(); }, 0x0E00, 0},
        {"screen", [] { fossil_screen_putc('Z'); }, 0x135A, 0},
        // the local port still reaches the driver for the housekeeping calls
        {"init local", [] { fossil_init(LOCAL_PORT); }, 0x0400, 0x00FF},
        {"deinit local", [] { fossil_deinit(LOCAL_PORT); }, 0x0500, 0x00FF},
        {"lower DTR local", [] { fossil_lower_dtr(LOCAL_PORT); }, 0x0600, 0x00FF},
        {"flush local", [] { fossil_flush_output(LOCAL_PORT); }, 0x0800, 0x00FF},
        {"purge local", [] { fossil_purge_input(LOCAL_PORT); }, 0x0A00, 0x00FF},
    };
    for (const wrapper_case &c : cases) {
        recorded.clear();
        c.call();
        ASSERT_EQ(recorded.size(), 1u) << c.name;
        EXPECT_EQ(recorded[0].ax, c.ax) << c.name;
        EXPECT_EQ(recorded[0].dx, c.dx) << c.name;
    }
}

TEST_F(FossilWrappers, AnswersAreReadFromTheRightBits) {
    record_calls();
    answer_ax = 0x1954;
    EXPECT_TRUE(fossil_init(0));
    answer_ax = 0x1955;
    EXPECT_FALSE(fossil_init(0));
    answer_ax = 0x6088;             // AL bit 7: carrier detect
    EXPECT_TRUE(carrier_present(0));
    answer_ax = 0xE008;             // carrier bit only in AH: no carrier
    EXPECT_FALSE(carrier_present(0));
    answer_ax = 0x0001;
    EXPECT_TRUE(fossil_break_check(0));
    // A non-zero answer is not enough: 0x0001 means a break and 0x0002 does not.
    answer_ax = 0x0002;
    EXPECT_FALSE(fossil_break_check(0));
    // AH is 0x07 and must be dropped; the received byte is AL, 0x41.
    answer_ax = 0x0741;
    EXPECT_EQ(fossil_receive(0), 0x41);
}

TEST_F(FossilWrappers, LocalPortAnswersCarrierAndBreakWithoutInterrupt) {
    record_calls();
    // answer_ax is 0 here, which on a real port would mean no carrier, so the true can only come
    // from the wrapper itself.
    EXPECT_TRUE(carrier_present(LOCAL_PORT));
    EXPECT_FALSE(fossil_break_check(LOCAL_PORT));
    EXPECT_TRUE(recorded.empty());
}

TEST_F(FossilWrappers, DriverInfoAsksFor19BytesIntoTheInfoRecord) {
    record_calls();
    fossil_get_info(2);
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(recorded[0].ax, 0x1B00);
    EXPECT_EQ(recorded[0].cx, 19);
    EXPECT_EQ(recorded[0].dx, 2);
}

TEST_F(FossilWrappers, StartPurgesOutputThenInputAfterInit) {
    record_calls();
    // Without the 0x1954 answer fossil_start would leave with exit code 86 instead of going on to
    // the purges.
    answer_ax = 0x1954;
    fossil_start(3);
    ASSERT_EQ(recorded.size(), 3u);
    EXPECT_EQ(recorded[0].ax, 0x0400);
    EXPECT_EQ(recorded[1].ax, 0x0900);
    EXPECT_EQ(recorded[2].ax, 0x0A00);
    EXPECT_EQ(call.driver_started, 1);
}

TEST_F(FossilWrappers, ReleaseFlushesThenDeinitsAndRetakeStartsAgain) {
    call.current_port = 1;
    release_port();
    EXPECT_EQ(fossil.flushes, 1);
    EXPECT_EQ(fossil.deinit_calls, 1);
    retake_port();
    EXPECT_EQ(fossil.init_calls, 1);
    // Flush and deinit from the release, then init and the two purges of a start: five calls, all
    // on current_port.
    EXPECT_EQ(fossil.ports, (std::vector<uint16_t>{1, 1, 1, 1, 1}));
}

// driver_started is left alone here; the restart test sets it to 1, and that flag picks the other
// probable cause.
TEST_F(FossilWrappers, FirstStartThatFailsBlamesAMissingDriver) {
    fossil.init_ok = false;
    write_file("BAT1MAIL.VLT", "");
    EXPECT_EQ(exit_code_of([] { fossil_start(0); }), 86);
    EXPECT_EQ(fossil.sent, "");
    std::string screen = screen_rows();
    EXPECT_NE(screen.find("**FATAL ERROR 86** - Unable to Initialize FOSSIL Driver!"), std::string::npos) << screen;
    EXPECT_NE(screen.find("Probable cause: No FOSSIL Found or No Carrier Detected!!"), std::string::npos) << screen;
    EXPECT_FALSE(file_exists("BAT1MAIL.VLT"));      // exit_cleanup ran
}

TEST_F(FossilWrappers, RestartThatFailsBlamesTheCarrierAndIsLogged) {
    write_file("SYSTEM.LOG", "");
    open_system_log();
    fill_month_names();
    call.current_port = 1;
    release_port();
    // The driver fails only from here on, so the release goes through and the retake is what
    // breaks.
    fossil.init_ok = false;
    EXPECT_EQ(exit_code_of([] { call.driver_started = 1; retake_port(); }), 86);
    std::string screen = screen_rows();
    EXPECT_NE(screen.find("Probable cause: Loss of Carrier Detect Signal on Modem!!"), std::string::npos) << screen;
    std::string log = read_file("SYSTEM.LOG");
    const std::string line = "  TWK ***ERROR*** Unable to Init FOSSIL Driver!\r\n";
    // Guards the subtraction below: on a shorter log the unsigned difference would wrap and substr
    // would throw. Only the tail is compared, so whatever precedes the text is left open.
    ASSERT_GE(log.size(), line.size());
    EXPECT_EQ(log.substr(log.size() - line.size()), line);
}

// The banner reads the driver's identification through the far pointer.
char long_id[120];

// Answers only function 0x1B, finding the buffer through ES:DI. Of the eight bytes, 5 and 40
// become the Rev 5.40 of the expected screen, and the last four are long_id's far address, low
// byte first.
void banner_interrupt(fossil_regs *r) {
    if (reg_hi(r->ax) != 0x1B) return;
    uint8_t *info = static_cast<uint8_t *>(far_pointer(r->es, r->di));
    uint32_t fp = far_address(long_id);
    const uint8_t v[8] = {19, 0, 5, 40, uint8_t(fp), uint8_t(fp >> 8), uint8_t(fp >> 16), uint8_t(fp >> 24)};
    if (info) memcpy(info, v, sizeof v);
}

TEST_F(FossilWrappers, BannerOnTheConsoleAndTheClearScreenToTheCaller) {
    call.current_port = 1;
    show_startup_banner();
    EXPECT_EQ(fossil.sent, "\x1b[0;1;33;40m\x1b[2J");
    EXPECT_EQ(screen_rows(), "TWK Found Rev 5.1 FOSSIL Communications Driver|\"Scripted test FOSSIL\"|"
                             "(Enabled Port = COM2:)|");
}

TEST_F(FossilWrappers, LocalBannerWithDesqviewAndALongIdentification) {
    // The global array starts as zeros, so filling 119 of its 120 bytes leaves the closing NUL.
    memset(long_id, 'I', sizeof long_id - 1);
    fossil_set_interrupt_hook(banner_interrupt);
    call.current_port = LOCAL_PORT;
    // Major version in the high byte, minor in the low: 0x02 and 0x1A are 2 and 26, the 2.26 of
    // the text.
    call.dv_version = 0x021A;
    strcpy(call.dv_version_text, "2.26");
    show_startup_banner();
    // The 119 characters are cut to 79. With the opening quote they fill an 80-column row, so the
    // closing quote lands alone on the next one.
    EXPECT_EQ(strlen(call.fossil_id), 79u);
    EXPECT_EQ(screen_rows(), "TWK Found Rev 5.40 FOSSIL Communications Driver|\"" + std::string(79, 'I') +
                                 "|\"|(Enabled Local Access)|Desqview v 2.26 was detected!|");
}

}  // namespace
