// Received marks in MSGHDR.BBS and MSGTOIDX.BBS, and the closing last-read
// step with its writes into EXITINFO.BBS, USERS.BBS and LASTREAD.BBS, on a
// base laid down by the host-BBS writer.
#include "tests/harness/unit.h"
#include "tests/msgbase_fixture.h"
#include "tests/harness/call_harness.h"
#include "tools/bbs_writer.h"
#include "comm/comm.h"
#include "common/call_state.h"
#include "common/text.h"
#include "msgbase/hudson.h"
#include "msgbase/msgbase.h"
#include "platform/dos.h"
#include <atomic>
#include <chrono>
#include <thread>

namespace {

const char toidx_error[] = "\n\r***ERROR*** MSGTOIDX.BBS is not synchronized with MSGHDR.BBS!";

class Marks : public DoorTest {
protected:
    bbs_description bbs = typical_bbs();

    void open_base() {
        std::string error;
        ASSERT_TRUE(write_bbs(bbs, dir, &error)) << error;
        str_copy(call.caller_name, sizeof call.caller_name, "John Smith");
        call.current_port = 0;
        read_message_range();
        call.msgtoidx_file = ds_open("MSGTOIDX.BBS", "r+b");
        ASSERT_NE(call.msgtoidx_file, nullptr);
    }
    // Exports header k (0-based) as the selection does: read it, note its
    // mark, and (as once the bundle is delivered) put the mark into the file.
    void mark(int k) {
        ASSERT_EQ(ds_seek(call.msghdr_file, k * HEADER_SIZE, DOS_SEEK_SET), 0);
        ASSERT_TRUE(read_header(call.msghdr_file));
        mark_message();
        deliver_marks();
        EXPECT_EQ(ds_tell(call.msghdr_file), (k + 1) * HEADER_SIZE) << "left just after the header";
        ds_flush(call.msghdr_file);
        ds_flush(call.msgtoidx_file);
    }
    std::string header_bytes(int k) { return read_file("MSGHDR.BBS").substr(size_t(k) * HEADER_SIZE, HEADER_SIZE); }
    int errors_sent() {
        int n = 0;
        for (size_t at = 0; (at = fossil.sent.find(toidx_error, at)) != std::string::npos; at++) n++;
        return n;
    }
};

// Everything but the count and the received bit is written back as read.
void expect_same_but_marks(const std::string &before, const std::string &after) {
    ASSERT_EQ(before.size(), after.size());
    for (size_t i = 0; i < before.size(); i++) {
        if (i != size_t(MH_TIMES_READ) && i != size_t(MH_TIMES_READ) + 1 && i != size_t(MH_ATTR)) {
            EXPECT_EQ(before[i], after[i]) << "offset " << i;
        }
    }
}

TEST_F(Marks, PublicMessageOnlyCountsARead) {
    bbs.messages[0].times_read = 65535;     // wraps as the 16-bit field it is
    open_base();
    std::string hdr = header_bytes(0), index = read_file("MSGTOIDX.BBS");
    mark(0);
    bbs_header h = bbs_read_headers(dir)[0];
    EXPECT_EQ(h.times_read, 0);
    EXPECT_EQ(h.attr & MA_RECEIVED, 0);
    expect_same_but_marks(hdr, header_bytes(0));
    EXPECT_EQ(read_file("MSGTOIDX.BBS"), index);
    EXPECT_EQ(fossil.sent, "");
}

// Mail to the caller: the received bit and the stamp, the index record's
// last 19 bytes kept; exporting it again only counts again.
TEST_F(Marks, MailToTheCallerIsStamped) {
    bbs.messages[1].to = "john smith";
    open_base();
    std::string hdr = header_bytes(1);
    std::string rec = bbs_read_index(dir)[1];
    mark(1);
    bbs_header h = bbs_read_headers(dir)[1];
    EXPECT_EQ(h.times_read, 1);
    EXPECT_EQ(h.attr & MA_RECEIVED, MA_RECEIVED);
    expect_same_but_marks(hdr, header_bytes(1));
    std::string stamped = bbs_read_index(dir)[1];
    EXPECT_EQ(stamped.substr(0, 17), std::string("\x0f* Read by VLT *\0", 17));
    EXPECT_EQ(stamped.substr(17), rec.substr(17));
    EXPECT_EQ(bbs_read_index(dir)[0], bbs_read_index(dir)[0]);

    mark(1);
    EXPECT_EQ(bbs_read_headers(dir)[1].times_read, 2);
    EXPECT_EQ(bbs_read_index(dir)[1], stamped);
    EXPECT_EQ(errors_sent(), 0);
}

// An index out of step with the headers: the error once per such message,
// nothing written into the index, the header still marked; a record past
// the end of the index is the same error.
TEST_F(Marks, IndexOutOfStep) {
    bbs.messages[1].index_name = std::string("Somebody Else");
    bbs.toidx_records = 5;                  // message 6 has no index record
    open_base();
    std::string index = read_file("MSGTOIDX.BBS");
    mark(1);
    EXPECT_EQ(errors_sent(), 1);
    mark(5);
    EXPECT_EQ(errors_sent(), 2);
    EXPECT_EQ(read_file("MSGTOIDX.BBS"), index);
    EXPECT_EQ(bbs_read_headers(dir)[1].attr & MA_RECEIVED, MA_RECEIVED);
    EXPECT_EQ(bbs_read_headers(dir)[5].times_read, 1);
}

// Noted but never delivered: settling the marks writes nothing into the
// base, and the node's scratch file goes.
TEST_F(Marks, UndeliveredMarksLeaveTheBaseAlone) {
    bbs.messages[1].to = "john smith";
    open_base();
    std::string headers = read_file("MSGHDR.BBS"), index = read_file("MSGTOIDX.BBS");
    for (int k : {0, 1, 2}) {
        ASSERT_EQ(ds_seek(call.msghdr_file, k * HEADER_SIZE, DOS_SEEK_SET), 0);
        ASSERT_TRUE(read_header(call.msghdr_file));
        mark_message();
    }
    flush_pending_marks();
    EXPECT_TRUE(file_exists("TWKMARK1.TMP"));
    EXPECT_EQ(read_file("TWKMARK1.TMP").size(), 3u * 8);
    EXPECT_EQ(call.bundle_write_failed, 0);
    apply_pending_marks();
    ds_flush(call.msghdr_file);
    EXPECT_EQ(read_file("MSGHDR.BBS"), headers);
    EXPECT_EQ(read_file("MSGTOIDX.BBS"), index);
    EXPECT_FALSE(file_exists("TWKMARK1.TMP"));
    // Delivered later in the same run: nothing is left to apply.
    deliver_marks();
    ds_flush(call.msghdr_file);
    EXPECT_EQ(read_file("MSGHDR.BBS"), headers);
}

// A mark that cannot be kept fails the bundle, which is then never sent.
TEST_F(Marks, ScratchFileThatCannotBeMadeFailsTheBundle) {
    open_base();
    ASSERT_EQ(dos_mkdir("TWKMARK1.TMP"), 0);     // the name is taken by a directory
    ASSERT_EQ(ds_seek(call.msghdr_file, 0, DOS_SEEK_SET), 0);
    ASSERT_TRUE(read_header(call.msghdr_file));
    mark_message();
    flush_pending_marks();
    EXPECT_EQ(call.bundle_write_failed, 1);
}

// A header noted again behind the last one (exported again after a seek
// back) is counted again when the marks are delivered.
TEST_F(Marks, HeaderNotedTwiceCountsTwice) {
    bbs.messages[1].to = "john smith";
    open_base();
    for (int k : {0, 1, 2, 1}) {
        ASSERT_EQ(ds_seek(call.msghdr_file, k * HEADER_SIZE, DOS_SEEK_SET), 0);
        ASSERT_TRUE(read_header(call.msghdr_file));
        mark_message();
    }
    deliver_marks();
    ds_flush(call.msghdr_file);
    std::vector<bbs_header> h = bbs_read_headers(dir);
    EXPECT_EQ(h[0].times_read, 1);
    EXPECT_EQ(h[1].times_read, 2);
    EXPECT_EQ(h[2].times_read, 1);
    EXPECT_EQ(h[3].times_read, 0);
    EXPECT_EQ(bbs_index_name(bbs_read_index(dir)[1]), "* Read by VLT *");
    EXPECT_EQ(errors_sent(), 0);
}

// --- many marks ---------------------------------------------------------------

class ManyMarks : public MsgbaseTest {};

// 800 headers span several windows of MSGHDR.BBS's reads: each one is
// marked once the bundle is delivered, none twice, none left out.
TEST_F(ManyMarks, EveryExportIsMarkedOnceDelivered) {
    d.areas = {area(1, "General", "GENERAL")};
    defaults = {1};
    d.caller.user_record = 0;           // the sysop: no limit below Limit
    for (int i = 0; i < 800; i++) d.messages.push_back(message(1, i % 100 == 7 ? "JOHN SMITH" : "All"));
    start_call();
    call.Limit = -1;
    call.message_limit = 65535;
    pack("0\r");
    ASSERT_EQ(call.selected_count, 800);
    deliver_marks();
    ds_flush(call.msghdr_file);
    std::vector<bbs_header> h = bbs_read_headers(dir);
    ASSERT_EQ(h.size(), 800u);
    for (size_t i = 0; i < h.size(); i++) {
        ASSERT_EQ(h[i].times_read, 1) << "header " << i;
        ASSERT_EQ((h[i].attr & MA_RECEIVED) != 0, i % 100 == 7) << "header " << i;
    }
    std::vector<std::string> index = bbs_read_index(dir);
    EXPECT_EQ(bbs_index_name(index[7]), "* Read by VLT *");
    EXPECT_EQ(bbs_index_name(index[8]), "All");
    EXPECT_FALSE(file_exists("TWKMARK1.TMP"));
}

// --- the closing last-read step --------------------------------------------

class LastRead : public DoorTest {
protected:
    bbs_description bbs = typical_bbs();

    void open_files() {
        for (int k = 0; k < 200; k++) bbs.users[1].last_read[size_t(k)] = uint16_t(100 + k);
        bbs.users[1].highest_read = 77;
        std::string error;
        ASSERT_TRUE(write_bbs(bbs, dir, &error)) << error;
        call.current_port = 0;
        call.user_record_number = 1;
        call.exitinfo_file = ds_open(bbs_exitinfo_name('1').c_str(), "r+b");
        call.users_file = ds_open("USERS.BBS", "r+b");
        call.lastread_file = ds_open("LASTREAD.BBS", "r+b");
        ASSERT_TRUE(call.exitinfo_file && call.users_file && call.lastread_file);
        call.config_bbs[CFG_LASTREAD_SWITCH] = bbs.lastread_switch;
        for (int k = 0; k < 200; k++) call.last_read[k] = bbs.users[1].last_read[size_t(k)];
        call.area_table[3].default_group = 1;
        call.area_table[7].default_group = 1;
        call.lastread_allowed = 1;
        call.lowest_last_read = 100;
        call.high_message = 500;
    }
    // 500 everywhere the update wrote, else the values of before (77 in
    // the user record and its copy, 0 after the record number).
    void expect_written(bool written, bool lastread) {
        bbs_exit_words w = bbs_read_exit_words(dir, '1');
        EXPECT_EQ(w.highest_read, written ? 500 : 77);
        EXPECT_EQ(w.last_read, written ? 500 : 0);
        EXPECT_EQ(bbs_read_user_highest(dir, 1), written ? 500 : 77);
        std::array<uint16_t, 200> lr = bbs_read_lastread(dir, 1);
        for (int k = 0; k < 200; k++) {
            uint16_t want = lastread && (k == 2 || k == 6) ? 500 : uint16_t(100 + k);
            EXPECT_EQ(lr[size_t(k)], want) << "word " << k;
        }
        EXPECT_EQ(bbs_read_user_highest(dir, 0), 0) << "the sysop's record is untouched";
    }
};

const char question[] = "\r\nDo you want to Update your \"Last Message Number Read\" to 500 ? (Y/N) ";
const char updated[] = "\r\n\"Last Message Number Read\" for You has been Updated to 500\r\n";

// Groups 3 and 7 change exactly words 2 and 6; other keys ask again.
TEST_F(LastRead, YesWritesAllThree) {
    open_files();
    fossil.remote_keys = "x\ry";
    last_read_step();
    std::string again = "\r\n\a" + std::string(question).substr(2);
    EXPECT_EQ(fossil.sent, question + again + again + "Y\r\n" + updated);
    expect_written(true, true);
    EXPECT_EQ(call.users_file, nullptr);
    EXPECT_EQ(call.lastread_file, nullptr);
}

TEST_F(LastRead, NoWritesNothing) {
    open_files();
    fossil.remote_keys = "N";
    last_read_step();
    EXPECT_EQ(fossil.sent, std::string(question) + "N\r\n");
    expect_written(false, false);
}

// "& Logoff" answered the question already: no question, no echo.
TEST_F(LastRead, LogoffUpdatesWithoutAsking) {
    open_files();
    call.logoff_requested = 1;
    last_read_step();
    EXPECT_EQ(fossil.sent, updated);
    expect_written(true, true);
}

TEST_F(LastRead, SwitchOffWritesOnlyExitInfoAndUsers) {
    bbs.lastread_switch = false;
    open_files();
    call.logoff_requested = 1;
    last_read_step();
    expect_written(true, false);
}

// A record number beyond the end of USERS.BBS or LASTREAD.BBS: that file is
// left as it was (never grown with zero-filled records, nor a record that
// is only partly there completed) and the log says so; EXITINFO.BBS and the
// file that holds the record are written.
TEST_F(LastRead, RecordBeyondTheFileIsNotWritten) {
    struct row { uint16_t record; size_t users_size, lastread_size; bool users, lastread; };
    const size_t users = 2 * USER_RECORD_SIZE, lastread = 2 * LASTREAD_RECORD_SIZE;
    const row rows[] = {
        {50, users, lastread, false, false},
        {1, users, LASTREAD_RECORD_SIZE, true, false},
        {1, USER_RECORD_SIZE + 100, lastread, false, true},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.record);
        open_files();
        ds_closep(&call.users_file);
        ds_closep(&call.lastread_file);
        write_file("USERS.BBS", read_file("USERS.BBS").substr(0, r.users_size));
        write_file("LASTREAD.BBS", read_file("LASTREAD.BBS").substr(0, r.lastread_size));
        call.users_file = ds_open("USERS.BBS", "r+b");
        call.lastread_file = ds_open("LASTREAD.BBS", "r+b");
        write_file("SYSTEM.LOG", "");
        open_system_log();
        std::string users_before = read_file("USERS.BBS"), lastread_before = read_file("LASTREAD.BBS");
        call.user_record_number = r.record;
        call.logoff_requested = 1;
        last_read_step();
        close_system_log();
        bbs_exit_words w = bbs_read_exit_words(dir, '1');
        EXPECT_EQ(w.highest_read, 500);
        EXPECT_EQ(w.last_read, 500);
        if (r.users) {
            EXPECT_EQ(bbs_read_user_highest(dir, r.record), 500);
        } else {
            EXPECT_EQ(read_file("USERS.BBS"), users_before);
        }
        if (r.lastread) {
            EXPECT_EQ(bbs_read_lastread(dir, r.record)[2], 500);
        } else {
            EXPECT_EQ(read_file("LASTREAD.BBS"), lastread_before);
        }
        std::string log = read_file("SYSTEM.LOG");
        std::string no_record = "  TWK **ERROR** Last-read pointers not written: no record " +
                                std::to_string(r.record) + " in ";
        EXPECT_EQ(log.find(no_record + "USERS.BBS\r\n") != std::string::npos, !r.users) << log;
        EXPECT_EQ(log.find(no_record + "LASTREAD.BBS\r\n") != std::string::npos, !r.lastread) << log;
        ds_close_all();
    }
}

// Nothing to offer: high not above lowest, or the permission withdrawn.
TEST_F(LastRead, NothingOffered) {
    struct row { uint16_t lowest; uint16_t allowed; } rows[] = {{500, 1}, {501, 1}, {100, 0}};
    for (const row &r : rows) {
        open_files();
        call.lowest_last_read = r.lowest;
        call.lastread_allowed = r.allowed;
        fossil.remote_keys.assign(1, 'Y');
        last_read_step();
        EXPECT_EQ(fossil.sent, "");
        expect_written(false, false);
        ds_close_all();
    }
}

// --- the lock another node holds on a header ----------------------------------

class HeaderLock : public MsgbaseTest {
protected:
    void SetUp() override {
        MsgbaseTest::SetUp();
        d.areas = {area(1, "General", "GENERAL")};
        defaults = {1};
        d.caller.baud = 2400;
        d.messages = {message(1), message(1, "JOHN SMITH"), message(1)};
        call.sharing_enabled = 1;
    }
    uint16_t times_read_on_disk(int k) { return bbs_read_headers(dir)[size_t(k)].times_read; }
};

// Another node marks header 1 under its lock while the door packs: the
// door's mark waits until the lock is gone and lands on the header as the
// other node left it, so both reads are counted and the received bit and
// the stamp still come.
TEST_F(HeaderLock, MarkWaitsForTheLockAndUsesTheHeaderOnDisk) {
    start_call();
    int other = dos_open("MSGHDR.BBS", DOS_RDWR | DOS_DENY_NONE);
    ASSERT_GE(other, 0);
    ASSERT_EQ(0, dos_lock(other, HEADER_SIZE, HEADER_SIZE));
    std::atomic<bool> untouched_while_locked{false};
    std::thread node([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        untouched_while_locked = times_read_on_disk(1) == 0;
        uint8_t count[2] = {5, 0};
        dos_seek(other, int32_t(HEADER_SIZE) + MH_TIMES_READ, DOS_SEEK_SET);
        dos_write(other, count, 2);
        dos_unlock(other, HEADER_SIZE, HEADER_SIZE);
    });
    pack("0\r");
    deliver_marks();
    node.join();
    dos_close(other);
    EXPECT_TRUE(untouched_while_locked) << "the door wrote the header under another node's lock";
    EXPECT_EQ(times_read_on_disk(1), 6);
    EXPECT_EQ(bbs_read_headers(dir)[1].attr & MA_RECEIVED, MA_RECEIVED);
    EXPECT_EQ(bbs_index_name(bbs_read_index(dir)[1]), "* Read by VLT *");
    EXPECT_EQ(times_read_on_disk(0), 1);
    EXPECT_EQ(times_read_on_disk(2), 1);
    EXPECT_EQ(call.selected_count, 3);
}

}  // namespace
