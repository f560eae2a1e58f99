// The Blue Wave archive's extension: the weekday's two letters and a digit
// that counts the caller's packets of the day in TWK_BWAV.SYS, so that a
// second packet the same day gets a name of its own.
#include "tests/harness/unit.h"
#include "bluewave/archive_counts.h"
#include "bluewave/bluewave.h"
#include "comm/comm.h"
#include "common/call_state.h"
#include "common/text.h"
#include <cstdio>
#include <ctime>
#include <sys/stat.h>

namespace {

class BluewaveArchiveName : public DoorTest {
protected:
    void SetUp() override {
        DoorTest::SetUp();
        write_file("SYSTEM.LOG", "");
        open_system_log();
        fill_month_names();
        caller("John Smith");
    }
    void caller(const char *name) { str_copy(call.caller_name, sizeof call.caller_name, name); }
    std::string next() {
        char ext[4];
        bluewave_archive_extension(ext);
        return ext;
    }
    static std::string today_letters() {
        static const char *const days[] = {"SU", "MO", "TU", "WE", "TH", "FR", "SA"};
        time_t now = time(nullptr);
        struct tm tm;
        localtime_r(&now, &tm);
        return days[tm.tm_wday];
    }
    static uint16_t today() {
        time_t now = time(nullptr);
        struct tm tm;
        localtime_r(&now, &tm);
        return uint16_t((tm.tm_year + 1900 - 1980) << 9 | (tm.tm_mon + 1) << 5 | tm.tm_mday);
    }
    static std::string record(const std::string &name, uint16_t date, uint8_t count) {
        std::string r(ARCHIVE_COUNT_RECORD, '\0');
        r.replace(AC_NAME, name.size(), name);
        r[AC_DATE] = char(date & 0xFF);
        r[AC_DATE + 1] = char(date >> 8);
        r[AC_COUNT] = char(count);
        return r;
    }
};

// Counted up per caller within the day, from 0 again on another day and
// after 9; another caller's count is his own.
TEST_F(BluewaveArchiveName, CountsPerCallerWithinTheDay) {
    std::string day = today_letters();
    EXPECT_EQ(next(), day + "0");
    EXPECT_EQ(next(), day + "1");
    caller("Alice Walker");
    EXPECT_EQ(next(), day + "0");
    caller("JOHN SMITH");
    EXPECT_EQ(next(), day + "2") << "the name in any case";
    std::string file = read_file(ARCHIVE_COUNT_FILE);
    ASSERT_EQ(file.size(), 2u * ARCHIVE_COUNT_RECORD);
    EXPECT_EQ(file.substr(0, ARCHIVE_COUNT_RECORD), record("JOHN SMITH", today(), 2));
    EXPECT_EQ(file.substr(ARCHIVE_COUNT_RECORD), record("ALICE WALKER", today(), 0));

    struct { const char *what; uint16_t date; uint8_t count; std::string want; } cases[] = {
        {"yesterday's count", uint16_t(today() - 1), 5, day + "0"},
        {"after 9", today(), 9, day + "0"},
        {"a count out of range", today(), 200, day + "0"},
        {"today's 4", today(), 4, day + "5"},
    };
    for (const auto &c : cases) {
        write_file(ARCHIVE_COUNT_FILE, record("BOB TURNER", today(), 7) + record("JOHN SMITH", c.date, c.count));
        EXPECT_EQ(next(), c.want) << c.what;
        std::string after = read_file(ARCHIVE_COUNT_FILE);
        EXPECT_EQ(after.substr(0, ARCHIVE_COUNT_RECORD), record("BOB TURNER", today(), 7)) << c.what;
        EXPECT_EQ(after.size(), 2u * ARCHIVE_COUNT_RECORD) << c.what;
    }
}

// A torn last record (a full disk, a kill) is written over; a file that
// cannot be written gives the digit 0 and a log line.
TEST_F(BluewaveArchiveName, DamagedOrUnwritableFile) {
    std::string day = today_letters();
    write_file(ARCHIVE_COUNT_FILE, record("BOB TURNER", today(), 3) + "torn");
    EXPECT_EQ(next(), day + "0");
    EXPECT_EQ(read_file(ARCHIVE_COUNT_FILE), record("BOB TURNER", today(), 3) + record("JOHN SMITH", today(), 0));
    std::remove((dir + "/" + ARCHIVE_COUNT_FILE).c_str());
    ASSERT_EQ(mkdir((dir + "/" + ARCHIVE_COUNT_FILE).c_str(), 0755), 0);    // opens as no file
    EXPECT_EQ(next(), day + "0");
    close_system_log();
    EXPECT_NE(read_file("SYSTEM.LOG").find("TWK_BWAV.SYS not kept"), std::string::npos) << read_file("SYSTEM.LOG");
}

}  // namespace
