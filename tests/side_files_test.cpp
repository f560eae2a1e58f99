// The bundle's side files in-process: the bulletin copied into the summary,
// AREAS1.VLT, USER1.VLT with its two check values, the create failures and
// the noting of a failed write.
#include "tests/harness/unit.h"
#include "tests/harness/fault_files.h"
#include "bundle/bundle.h"
#include "common/bytes.h"
#include "common/call_state.h"
#include "common/text.h"
#include "msgbase/hudson.h"
#include <cstdio>
#include <string>
#include <sys/stat.h>

namespace {

class SideFiles : public DoorTest {
protected:
    void SetUp() override {
        DoorTest::SetUp();
        call.node_char = '1';
        call.current_port = 0;
        call.caller_baud = 9600;
        put_le16(call.config_bbs + 598, 2);
        put_le16(call.config_bbs + 600, 250);
        put_le16(call.config_bbs + 602, 0xFFFF);
        call.caller.point_number = 7;
    }
    std::string user_record(const char *name) {
        str_copy(call.caller_name, sizeof call.caller_name, name);
        write_user_record();
        return read_file("USER1.VLT");
    }
};

uint16_t word_at(const std::string &rec, size_t off) {
    return uint16_t(uint8_t(rec[off]) | uint8_t(rec[off + 1]) << 8);
}

// The reader's own computation of the record check.
uint16_t record_check(const std::string &rec) {
    uint16_t sum = 0;
    for (size_t off = 33; off <= 41; off += 2) sum = uint16_t(sum + word_at(rec, off));
    for (size_t i = 0; i < 25; i++) sum = uint16_t(sum + int8_t(rec[i]));
    return uint16_t(sum | 0x8000);
}

TEST_F(SideFiles, UserRecordNamesAndChecks) {
    struct row { const char *name, *stored; } rows[] = {
        {"Johnathan Q. Smithersonian-X", "Johnathan Q. Smithersonia"},      // 28: cut at 25
        {"Ann Bee Ce", "Ann Bee Ce               "},                           // 10: blank padded
        {"J\xe9r\xf4me Kl\xfc", "J\xe9r\xf4me Kl\xfc               "},         // bytes above 127 count negative
    };
    for (const row &r : rows) {
        std::string rec = user_record(r.name);
        ASSERT_EQ(rec.size(), 43u);
        EXPECT_EQ(rec.substr(0, 25), r.stored);
        EXPECT_EQ(word_at(rec, 25), 0) << "no XORIGIN.VLT: no marker either";
        EXPECT_EQ(rec.substr(27, 4), "TARN");
        EXPECT_EQ(word_at(rec, 33), 0x5654);
        EXPECT_EQ(word_at(rec, 35), 2);
        EXPECT_EQ(word_at(rec, 37), 250);
        EXPECT_EQ(word_at(rec, 39), 0xFFFF);
        EXPECT_EQ(word_at(rec, 41), 7);
        EXPECT_EQ(word_at(rec, 31), record_check(rec)) << r.name;
    }
    call.personality = PERSONALITY_BRL;
    EXPECT_EQ(user_record("Ann Bee").substr(27, 4), "BREL");
}

// The origin check sums the first line's first 54 characters (the line end
// counted when it falls inside), as signed bytes, with the marker bit.
TEST_F(SideFiles, OriginCheck) {
    auto sum = [](const std::string &s) {
        uint16_t v = 0;
        for (char c : s) v = uint16_t(v + int8_t(c));
        return uint16_t(v | 0x8000);
    };
    struct row { std::string file, summed; } rows[] = {
        {std::string(60, 'o') + "\r\nsecond line\r\n", std::string(54, 'o')},
        {"Origin \xfc\xfc\r\nmore\r\n", "Origin \xfc\xfc\n"},
    };
    for (const row &r : rows) {
        write_file("XORIGIN.VLT", r.file);
        EXPECT_EQ(word_at(user_record("Ann Bee"), 25), sum(r.summed));
    }
}

// The tags are upper-cased in the table itself; an entry without a tag (or
// with a blank first) is "||"; there is no line end.
TEST_F(SideFiles, AreaList) {
    str_copy(call.area_table[1].short_name, sizeof call.area_table[1].short_name, "Local Chat");
    str_copy(call.area_table[1].tag, sizeof call.area_table[1].tag, "local_chat");
    str_copy(call.area_table[200].short_name, sizeof call.area_table[200].short_name, "Last");
    str_copy(call.area_table[200].tag, sizeof call.area_table[200].tag, "Last_Area");
    str_copy(call.area_table[5].short_name, sizeof call.area_table[5].short_name, "Blank");
    str_copy(call.area_table[5].tag, sizeof call.area_table[5].tag, " BLANK");
    std::string rest = "Local Chat|LOCAL_CHAT|";
    for (int n = 2; n < 200; n++) rest += "||";
    rest += "Last|LAST_AREA|";
    // Entry 0 names the netmail area when CONFIG.BBS gives 0 for it.
    struct { uint16_t netmail; const char *entry0; } rows[] = {{0, "NETMAIL|NETMAIL|"}, {7, "||"}, {300, "||"}};
    for (const auto &r : rows) {
        put_le16(call.config_bbs + CFG_NETMAIL_AREA, r.netmail);
        write_area_list();
        EXPECT_EQ(read_file("AREAS1.VLT"), r.entry0 + rest) << r.netmail;
        EXPECT_STREQ(call.area_table[0].tag, "") << "the table's entry 0 stays empty";
    }
    EXPECT_STREQ(call.area_table[1].tag, "LOCAL_CHAT");
}

// KESTRAL.BBS is copied to its end with every Ctrl-Z left out (text after
// one in the middle too), CR LF lines as CR LF, nothing added after it.
TEST_F(SideFiles, BulletinWithoutCtrlZ) {
    struct { const char *what; std::string bulletin, summary; } rows[] = {
        {"ending in Ctrl-Z", "Welcome to the board!\r\nLine two\r\n\x1a", "Welcome to the board!\r\nLine two\r\n"},
        {"Ctrl-Z in the middle", "Part one\r\n\x1a\x1aPart two\r\n\x1a", "Part one\r\nPart two\r\n"},
        {"lone CR and LF, CR at the end", "a\rb\nc\r\r\nd\r", "a\rb\r\nc\r\r\nd\r"},
        {"CR, Ctrl-Z, LF", "x\r\x1a\ny", "x\r\ny"},
    };
    for (const auto &r : rows) {
        write_file("KESTRAL.BBS", r.bulletin);
        call.summary_file = ds_open("SUMMARY1.VLT", "wt");
        copy_bulletin();
        ds_closep(&call.summary_file);
        EXPECT_EQ(read_file("SUMMARY1.VLT"), r.summary) << r.what;
    }
}

TEST_F(SideFiles, CreateFailuresEndTheRun) {
    mkdir((dir + "/AREAS1.VLT").c_str(), 0755);
    mkdir((dir + "/USER1.VLT").c_str(), 0755);
    EXPECT_EQ(exit_code_of([] { write_area_list(); }), 50);
    EXPECT_EQ(fossil.sent, "Ouch!  I can't seem to create a AREAS1.VLT file for use with the Veltrane...\r\n");
    fossil.sent.clear();
    call.node_char = '3';
    mkdir((dir + "/USER3.VLT").c_str(), 0755);
    EXPECT_EQ(exit_code_of([] { write_user_record(); }), 75);
    EXPECT_EQ(fossil.sent, "Ouch!  I can't seem to create a USER1.VLT file for use with the Veltrane...\r\n");
}

// A side file cut short by a full disk marks the bundle as failed.
TEST_F(SideFiles, FullDiskIsNoted) {
    for (int which = 0; which < 2; which++) {
        call.bundle_write_failed = 0;
        fault_files faults;
        faults.disk_space = 20;
        fault_files_scope scope(faults);
        if (which == 0) write_area_list();
        else user_record("Ann Bee");
        EXPECT_EQ(call.bundle_write_failed, 1) << which;
    }
}

}  // namespace
