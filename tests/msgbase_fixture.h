// A DoorTest with a Hudson base from the host-BBS writer: the description
// is filled in by the test, written into the scratch directory, and the
// call's message-base start-up is run in process the way the call flow runs
// it (area table, header range, 80% mark, default start, bundle files).
#pragma once
#include "tests/harness/unit.h"
#include "tools/bbs_writer.h"
#include "common/bytes.h"
#include "common/call_state.h"
#include "common/stream.h"
#include "common/text.h"
#include "config/config.h"
#include "door/door.h"
#include "msgbase/msgbase.h"
#include <cstring>
#include <string>
#include <vector>

class MsgbaseTest : public DoorTest {
protected:
    bbs_description d;
    std::vector<int> defaults;      // the caller's default groups, as his TWK_CONF.SYS record gives them
    bool known_caller = false;      // found in TWK_CONF.SYS (record_pos 0 or more)

    void SetUp() override {
        DoorTest::SetUp();
        d.caller.first = "JOHN";
        d.caller.last = "SMITH";
        d.users.resize(2);
        d.users[0].name = "Sysop Person";
        d.users[1].name = "JOHN SMITH";
    }
    void write_base() {
        std::string error;
        ASSERT_TRUE(write_bbs(d, dir, &error)) << error;
    }
    // What the call flow knows by the time the message base is read.
    void take_caller() {
        str_copy(call.caller_name, sizeof call.caller_name, bbs_caller_name(d).c_str());
        call.current_port = 0;
        call.caller_baud = d.caller.baud;
        call.ansi_enabled = 0;
        call.user_record_number = d.caller.user_record;
        call.privileged = d.caller.user_record == 0;
        call.security_level = d.caller.level;
        str_format(call.line12, sizeof call.line12, "%d\r\n", d.caller.minutes);
        std::string users = read_file("USERS.BBS");
        size_t at = size_t(d.caller.user_record) * USER_RECORD_SIZE;
        if (users.size() >= at + USER_RECORD_SIZE) memcpy(call.user_record, users.data() + at, USER_RECORD_SIZE);
        static const char months[13][4] = {"?!?", "Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
        memcpy(call.month_names, months, sizeof months);
    }
    // Writes the base and runs the start-up up to the empty bundle files.
    void start_call() {
        write_base();
        take_caller();
        call.msgtxt_file = ds_open("MSGTXT.BBS", "rb");
        ASSERT_NE(call.msgtxt_file, nullptr);
        call.msgtoidx_file = ds_open("MSGTOIDX.BBS", "r+b");
        load_area_table();
        read_message_range();
        compute_80_percent_mark();
        for (int a : defaults) call.area_table[a].default_group = 1;
        call.record_pos = known_caller ? 0 : -1;
        compute_default_start();
        compute_message_limit();
        call.bat_file = ds_open("BAT1MAIL.VLT", "wb");
        call.idx_file = ds_open("MAIL1IDX.VLT", "wb");
        call.summary_file = ds_open("SUMMARY1.VLT", "wt");
        fossil.sent.clear();
    }
    // The security pass (the scan's last step), the pack preamble's
    // narrowing, and the selection with the given answer to the start prompt.
    void pack(const std::string &start_answer = "\r") {
        security_pass();
        for (area_entry &e : call.area_table)
            if (e.accessible == 1) e.accessible = e.default_group;
        write_bundle_header();
        fossil.remote_keys = start_answer;
        select_messages();
        ds_closep(&call.idx_file);
    }
    struct index_entry { uint16_t number, area, to_you, reply_to; uint32_t offset; };
    std::vector<index_entry> read_index() {
        std::string b = read_file("MAIL1IDX.VLT");
        std::vector<index_entry> out;
        for (size_t at = 0; at + 12 <= b.size(); at += 12) {
            const uint8_t *p = reinterpret_cast<const uint8_t *>(b.data() + at);
            out.push_back({get_le16(p), get_le16(p + 2), get_le16(p + 4), get_le16(p + 6), get_le32(p + 8)});
        }
        return out;
    }
    std::vector<int> exported_numbers() {
        std::vector<int> out;
        for (const index_entry &e : read_index()) out.push_back(e.number);
        return out;
    }
    static bbs_message message(int area, const std::string &to = "All", const std::string &from = "Alice Walker") {
        bbs_message m;
        m.area = area;
        m.to = to;
        m.from = from;
        m.text = "Some text\r";
        return m;
    }
    static bbs_area area(int number, const std::string &name, const std::string &tag = "") {
        bbs_area a;
        a.number = number;
        a.name = name;
        a.tag = tag;
        return a;
    }
};
