// TWK_CONF.SYS in one process: the first caller of a fresh file, the lookup
// and the defaults it loads, registration texts and point numbers, writes
// that follow another node's changes, damaged files and failed rewrites.
#include "tests/harness/unit.h"
#include "tests/harness/fault_files.h"
#include "tests/caller_file_fixture.h"
#include "common/call_state.h"
#include "comm/comm.h"
#include "config/caller_record.h"
#include "config/config.h"
#include "platform/dos.h"
#include <chrono>
#include <fstream>
#include <cstdio>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char NOTICE[] = "\r\nOne moment please - New User - Rewriting File...";
const char NOT_SAVED[] = "TWK **ERROR** Caller record not saved: TWK_CONF.SYS busy or unwritable\r\n";

std::string auto_point_text(unsigned n) {
    char t[64];
    snprintf(t, sizeof t, "\r\nYou have been assigned point # %u...", n);
    return t;
}

class CallerFileTest : public DoorTest {
protected:
    void SetUp() override {
        DoorTest::SetUp();
        write_file("SYSTEM.LOG", "");
        open_system_log();
        new_call();
    }
    // A fresh call state for the next caller; the log stays open.
    void new_call() {
        int log = call.log_handle;
        call_state_reset();
        call.log_handle = log;
        fill_month_names();
    }
    void caller(const char *first, const char *last) {
        snprintf(call.first_name, sizeof call.first_name, "%s", first);
        snprintf(call.last_name, sizeof call.last_name, "%s", last);
    }
    std::string conf() { return read_file("TWK_CONF.SYS"); }
    // The log's event texts, dates cut off.
    std::string log_events() {
        std::string log = read_file("SYSTEM.LOG"), out;
        for (size_t at = 0; at < log.size();) {
            size_t end = log.find('\n', at);
            std::string line = log.substr(at, end == std::string::npos ? std::string::npos : end + 1 - at);
            size_t text = line.find("  ");
            out += text == std::string::npos ? line : line.substr(text + 2);
            at = end == std::string::npos ? log.size() : end + 1;
        }
        return out;
    }
};

TEST_F(CallerFileTest, FirstCallerInFreshFile) {
    caller("John", "Smith");
    load_caller_record();
    EXPECT_EQ(conf_file({}), conf());
    EXPECT_EQ(-1, call.record_pos);
    EXPECT_EQ(2, call.record_count);
    EXPECT_EQ("JOHN SMITH", conf_name(call.caller));
    EXPECT_EQ(POINT_UNASSIGNED, call.caller.point_number);

    store_caller_record();
    EXPECT_EQ(std::string(NOTICE) + "." + auto_point_text(1) + "." + "\r\n", fossil.sent);
    EXPECT_EQ("TWK **NEW USER** Assigned to Point # 1\r\n", log_events());
    EXPECT_EQ(228u, conf().size());
    EXPECT_EQ(conf_file({conf_caller("JOHN SMITH", 1)}), conf());
    EXPECT_EQ(76, call.record_pos);
    EXPECT_FALSE(file_exists("TWK_CONF.NEW"));

    // From now on he is written in place, silently.
    fossil.sent.clear();
    call.caller.in_count = 3;
    store_caller_record();
    EXPECT_EQ("", fossil.sent);
    caller_record want = conf_caller("JOHN SMITH", 1);
    want.in_count = 3;
    EXPECT_EQ(conf_file({want}), conf());
}

TEST_F(CallerFileTest, CallerWhoStoresNothingLeavesOnlySentinels) {
    caller("Jane", "Doe");
    load_caller_record();
    EXPECT_EQ(152u, conf().size());
    EXPECT_EQ("", fossil.sent);
}

TEST_F(CallerFileTest, LookupComparesWholeNamesIgnoringCase) {
    caller_record smithers = conf_caller("JOHN SMITHERS", 4);
    smithers.read_total = 99;
    write_file("TWK_CONF.SYS", conf_file({conf_caller("ANNE BAKER", 2), smithers, conf_caller("ZED ZULU", 3)}));
    struct { const char *first, *last; int32_t pos; } cases[] = {
        {"john", "smithers", 152}, {"JoHn", "SMITHERS", 152}, {"anne", "baker", 76},
        {"Zed", "Zulu", 228}, {"JOHN", "SMITH", -1}, {"JOHN", "SMITHERSON", -1}, {"AAA", "A", -1},
    };
    for (auto &c : cases) {
        new_call();
        caller(c.first, c.last);
        load_caller_record();
        EXPECT_EQ(c.pos, call.record_pos) << c.first << " " << c.last;
        EXPECT_EQ(5, call.record_count);
    }

    // JOHN SMITH is a caller of his own, placed before JOHN SMITHERS.
    new_call();
    caller("John", "Smith");
    load_caller_record();
    call.caller.in_count = 1;
    store_caller_record();
    EXPECT_EQ(std::string(NOTICE) + ".." + auto_point_text(4) + "...\r\n", fossil.sent);
    caller_record smith = conf_caller("JOHN SMITH", 4);
    smith.in_count = 1;
    EXPECT_EQ(conf_file({conf_caller("ANNE BAKER", 2), smith, smithers, conf_caller("ZED ZULU", 3)}), conf());
    EXPECT_EQ(152, call.record_pos);
}

TEST_F(CallerFileTest, DefaultsLoaded) {
    // No marker: stray area bits are dropped, packer and protocol stay.
    caller_record plain = conf_caller("NO MARKER", 1);
    caller_set_area_bit(&plain, 5);
    caller_set_area_bit(&plain, 190);
    caller_set_packer_code(&plain, 2);
    caller_set_protocol_code(&plain, 3);
    write_file("TWK_CONF.SYS", conf_file({plain}));

    caller("No", "Marker");
    load_caller_record();
    ASSERT_EQ(76, call.record_pos);
    for (int k = 0; k < AREA_COUNT; k++) EXPECT_EQ(0, call.area_table[k].default_group) << k;
    EXPECT_EQ(2, caller_packer_code(&call.caller));
    EXPECT_EQ(3, caller_protocol_code(&call.caller));
    EXPECT_EQ(0, caller_area_count(&call.caller));

}

TEST_F(CallerFileTest, WordTwelveTopBitsAreNeverAreas) {
    caller_record saved = conf_caller("SAVED CALLER", 2);
    saved.area_flags[0] |= SAVED_DEFAULT_MARKER;
    caller_set_area_bit(&saved, 1);
    caller_set_area_bit(&saved, 199);
    saved.area_flags[12] |= PACKER_BITS | PROTOCOL_BITS;
    write_file("TWK_CONF.SYS", conf_file({saved}));
    caller("Saved", "Caller");
    load_caller_record();
    ASSERT_EQ(76, call.record_pos);
    for (int k = 0; k < AREA_COUNT; k++)
        EXPECT_EQ(k == 1 || k == 199, call.area_table[k].default_group != 0) << k;
}

TEST_F(CallerFileTest, PointSettingGivesEveryNewCallerThatNumber) {
    call.auto_points = 0;
    call.Point = 77;
    for (const char *last : {"One", "Two"}) {
        new_call();
        call.auto_points = 0;
        call.Point = 77;
        fossil.sent.clear();
        caller("Caller", last);
        load_caller_record();
        store_caller_record();
        EXPECT_EQ(77, call.caller.point_number);
        EXPECT_NE(std::string::npos, fossil.sent.find("\r\nYour new user record has been recorded..."));
        EXPECT_EQ(std::string::npos, fossil.sent.find("assigned point"));
    }
    EXPECT_EQ(conf_file({conf_caller("CALLER ONE", 77), conf_caller("CALLER TWO", 77)}), conf());
}

TEST_F(CallerFileTest, InPlaceWriteFollowsARecordMovedByAnotherNode) {
    write_file("TWK_CONF.SYS", conf_file({conf_caller("MARY JONES", 1)}));
    caller("Mary", "Jones");
    load_caller_record();
    ASSERT_EQ(76, call.record_pos);
    // Another node registers ANNE meanwhile: MARY moves one record on.
    write_file("TWK_CONF.SYS", conf_file({conf_caller("ANNE BAKER", 2), conf_caller("MARY JONES", 1)}));
    call.caller.out_count = 9;
    store_caller_record();
    caller_record mary = conf_caller("MARY JONES", 1);
    mary.out_count = 9;
    EXPECT_EQ(conf_file({conf_caller("ANNE BAKER", 2), mary}), conf());
    EXPECT_EQ(152, call.record_pos);
    EXPECT_EQ("", fossil.sent);
}

// A caller not found at the look-up, whose record is in the file by his
// first store: another node registered him meanwhile, or the look-up could
// not open the file (a rewrite held it past the wait).  The record in memory
// knows nothing of his saved areas, packer, protocol and counters, so the
// stored record is kept and every store of this call is dropped and logged.
TEST_F(CallerFileTest, StoredRecordOfACallerNotFoundIsKept) {
    caller_record stored = conf_caller("MARY JONES", 5);
    stored.area_flags[0] = SAVED_DEFAULT_MARKER;
    caller_set_area_bit(&stored, 3);
    caller_set_packer_code(&stored, 2);
    caller_set_protocol_code(&stored, 3);
    stored.read_total = 1234;
    stored.out_count = 17;
    stored.last_call = 0x5F5E100A;
    const std::string file = conf_file({conf_caller("ANNE BAKER", 2), stored});
    const std::string kept_log = "TWK **ERROR** Caller record not saved: not found at the start of the call, "
                                 "his stored record is kept\r\n";
    for (bool lookup_failed : {false, true}) {
        SCOPED_TRACE(lookup_failed ? "look-up failed" : "registered meanwhile");
        new_call();
        write_file("SYSTEM.LOG", "");
        fossil.sent.clear();
        caller("Mary", "Jones");
        int holder = -1;
        if (lookup_failed) {
            write_file("TWK_CONF.SYS", file);
            call.sharing_enabled = 1;
            holder = dos_open("TWK_CONF.SYS", DOS_RDWR | DOS_DENY_ALL);     // another node's rewrite
            ASSERT_GE(holder, 0);
        } else {
            write_file("TWK_CONF.SYS", conf_file({conf_caller("ANNE BAKER", 2)}));
        }
        load_caller_record();
        ASSERT_EQ(lookup_failed ? -2 : -1, call.record_pos);
        if (lookup_failed) dos_close(holder);
        else write_file("TWK_CONF.SYS", file);
        call.caller.in_count = 1;
        store_caller_record();
        EXPECT_EQ(file, conf());
        EXPECT_EQ(RECORD_KEPT, call.record_pos);
        EXPECT_EQ(std::string(NOTICE) + "\r\n", fossil.sent);
        EXPECT_EQ(kept_log, log_events());
        // Later stores of the call write nothing and say so, silently.
        fossil.sent.clear();
        call.caller.out_count = 1;
        EXPECT_EQ(STORE_NOT_SAVED, store_caller_record());
        EXPECT_EQ(file, conf());
        EXPECT_EQ("", fossil.sent);
        EXPECT_EQ(kept_log + kept_log, log_events());
    }
}

// A file whose size cannot be sought (over 2 GiB) is damaged, not empty: no
// caller is looked up in it and no registration rewrites it.
TEST_F(CallerFileTest, FileTooLargeToSeekIsNeverRewritten) {
    const std::string head = conf_file({conf_caller("MARY JONES", 1)});
    write_file("TWK_CONF.SYS", head);
    const off_t size = off_t(1) << 31 | 76;
    ASSERT_EQ(0, truncate((dir + "/TWK_CONF.SYS").c_str(), size));      // sparse
    for (const char *last : {"Jones", "Newcomer"}) {
        SCOPED_TRACE(last);
        new_call();
        write_file("SYSTEM.LOG", "");
        caller("Mary", last);
        load_caller_record();
        EXPECT_EQ(-2, call.record_pos);
        call.caller.in_count = 1;
        EXPECT_EQ(STORE_NOT_SAVED, store_caller_record());
        struct stat st;
        ASSERT_EQ(0, stat((dir + "/TWK_CONF.SYS").c_str(), &st));
        EXPECT_EQ(size, st.st_size);
        std::ifstream in(dir + "/TWK_CONF.SYS", std::ios::binary);
        std::string start(head.size(), '\0');
        in.read(start.data(), std::streamsize(start.size()));
        EXPECT_EQ(head, start);
        EXPECT_FALSE(file_exists("TWK_CONF.NEW"));
        EXPECT_EQ(NOT_SAVED, log_events());
    }
}

TEST_F(CallerFileTest, DamagedFilesLoseNoWholeRecord) {
    std::string anne = conf_encoded(conf_caller("ANNE BAKER", 1));
    std::string zed = conf_encoded(conf_caller("ZED ZULU", 2));
    struct { const char *what; std::string bytes; std::string want; unsigned point; } cases[] = {
        {"torn tail", conf_file({conf_caller("ANNE BAKER", 1), conf_caller("ZED ZULU", 2)}) + "torn",
         conf_sentinel(0) + anne + "@" + zed + conf_sentinel(0xFF), 3},
        {"no high sentinel", conf_sentinel(0) + anne + zed.substr(0, 40),
         conf_sentinel(0) + anne + "@" + conf_sentinel(0xFF), 2},
        {"no low sentinel", anne + zed + conf_sentinel(0xFF),
         conf_sentinel(0) + anne + "@" + zed + conf_sentinel(0xFF), 3},
        {"empty", "", conf_sentinel(0) + "@" + conf_sentinel(0xFF), 1},
        {"high sentinel only", conf_sentinel(0xFF), conf_sentinel(0) + "@" + conf_sentinel(0xFF), 1},
    };
    for (auto &c : cases) {
        new_call();
        write_file("TWK_CONF.SYS", c.bytes);
        caller("Mary", "Jones");
        load_caller_record();
        store_caller_record();
        std::string want = c.want;
        want.replace(want.find('@'), 1, conf_encoded(conf_caller("MARY JONES", uint16_t(c.point))));
        EXPECT_EQ(want, conf()) << c.what;
        expect_sound_conf(conf());
    }
}

TEST_F(CallerFileTest, FailedRewriteKeepsTheOldFile) {
    std::string old = conf_file({conf_caller("ANNE BAKER", 1)});
    for (int fault = 0; fault < 4; fault++) {
        new_call();
        write_file("TWK_CONF.SYS", old);
        write_file("SYSTEM.LOG", "");
        fossil.sent.clear();
        caller("Mary", "Jones");
        load_caller_record();
        fault_files faults;
        faults.disk_space = fault == 0 ? 100 : -1;
        faults.fail_write_at = fault == 1 ? 1 : 0;
        faults.fail_commit = fault == 2;
        faults.fail_rename = fault == 3;
        {
            fault_files_scope scope(faults);
            store_caller_record();
        }
        EXPECT_EQ(old, conf()) << fault;
        EXPECT_FALSE(file_exists("TWK_CONF.NEW")) << fault;
        EXPECT_EQ(-1, call.record_pos) << fault;
        EXPECT_EQ(std::string(NOTICE) + "\r\n", fossil.sent) << fault;
        // A full disk takes the log line too.
        EXPECT_EQ(fault == 0 ? "" : NOT_SAVED, log_events()) << fault;
    }
}

// Another node holds the lock for a rewrite that registers the caller; the
// lookup waits for it and finds him instead of taking him for new.
TEST_F(CallerFileTest, LookupWaitsForARewriteInProgress) {
    call.sharing_enabled = 1;
    write_file("TWK_CONF.SYS", conf_file({}));
    write_file("TWK_CONF.LCK", "");
    int lock = dos_open("TWK_CONF.LCK", DOS_RDWR);
    ASSERT_EQ(0, dos_lock(lock, 0, 1));
    std::thread other([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        write_file("TWK_CONF.NEW", conf_file({conf_caller("MARY JONES", 1)}));
        dos_rename("TWK_CONF.NEW", "TWK_CONF.SYS");
        dos_unlock(lock, 0, 1);
    });
    caller("Mary", "Jones");
    load_caller_record();
    other.join();
    dos_close(lock);
    EXPECT_EQ(76, call.record_pos);
    EXPECT_EQ(1, call.caller.point_number);
}

// A lock that stays taken: the store gives up after its wait and says so in
// the log, leaving the file as it was.
TEST_F(CallerFileTest, StoreGivesUpOnALockHeldTooLong) {
    call.sharing_enabled = 1;
    std::string old = conf_file({conf_caller("MARY JONES", 1)});
    write_file("TWK_CONF.SYS", old);
    caller("Mary", "Jones");
    load_caller_record();
    ASSERT_EQ(76, call.record_pos);
    int lock = dos_open("TWK_CONF.LCK", DOS_RDWR);
    ASSERT_EQ(0, dos_lock(lock, 0, 1));
    call.caller.in_count = 1;
    store_caller_record();
    dos_close(lock);
    EXPECT_EQ(old, conf());
    EXPECT_EQ(NOT_SAVED, log_events());
}

}  // namespace
