// Set-up shared by the tests of the menus and dialogs: a remote caller, the
// areas of the table, and a TWK_CONF.SYS holding the caller's record.
#pragma once
#include "tests/harness/unit.h"
#include "common/call_state.h"
#include "common/text.h"
#include "comm/comm.h"
#include "config/caller_record.h"
#include <string>

// Prepares the shared call state for a remote caller, whose typed keys come from a string. Helpers
// change that state first; write_caller_file then encodes call.caller as it stands, and
// stored_caller reads back what the tested code left on disk.
class MenuTest : public DoorTest {
protected:
    void SetUp() override {
        DoorTest::SetUp();
        call.current_port = 0;
        call.caller_baud = 9600;
        str_copy(call.line12, sizeof call.line12, "60\r\n");
    }
    void area(int k, const char *name, const char *tag, uint16_t new_count,
              uint16_t accessible = 1, uint16_t default_group = 0) {
        area_entry &a = call.area_table[k];
        str_copy(a.short_name, sizeof a.short_name, name);
        str_copy(a.tag, sizeof a.tag, tag);
        a.new_count = new_count;
        a.accessible = accessible;
        a.default_group = default_group;
    }
    // Keys the caller types next.
    void type(const std::string &keys) { fossil.remote_keys = keys; }
    // ORs the marker in, so area bits already set survive; must run before write_caller_file for
    // the file to carry it.
    void configure() { call.caller.area_flags[0] |= SAVED_DEFAULT_MARKER; }
    // The caller's record between the two sentinels, at byte 76.
    void write_caller_file(bool with_caller) {
        std::string file(CALLER_RECORD_SIZE, '\0');
        if (with_caller) {
            str_copy(call.caller.caller_name, sizeof call.caller.caller_name, "JOHN SMITH");
            uint8_t rec[CALLER_RECORD_SIZE];
            caller_record_encode(&call.caller, rec);
            file.append(reinterpret_cast<char *>(rec), sizeof rec);
            // Byte offset just past the leading sentinel; without a caller, record_pos keeps its
            // earlier value.
            call.record_pos = CALLER_RECORD_SIZE;
        }
        file.append(CALLER_RECORD_SIZE, '\xFF');
        write_file("TWK_CONF.SYS", file);
        // Sentinels count too: 3 with the caller, 2 without.
        call.record_count = int16_t(file.size() / CALLER_RECORD_SIZE);
    }
    caller_record stored_caller() {
        std::string file = read_file("TWK_CONF.SYS");
        caller_record r{};
        // Two sentinels alone also meet this size, and then the 0xFF one is decoded; r stays
        // zeroed only for a shorter file.
        if (file.size() >= 2 * CALLER_RECORD_SIZE)
            caller_record_decode(reinterpret_cast<const uint8_t *>(file.data()) + CALLER_RECORD_SIZE, &r);
        return r;
    }
    void open_log() {
        write_file("SYSTEM.LOG", "");
        open_system_log();
        fill_month_names();
    }
};
