// The reply import in process, with the real UNPACK stand-in and the
// archivers: a Hudson base of five areas (1 local, 2 an echo, 3 above the
// caller's level, 4 the netmail area, 5 behind a flag he lacks), the
// caller JOHN SMITH, and the packets uploaded into \TWK as a transfer
// would leave them.
#pragma once
#include "tests/msgbase_fixture.h"
#include "tests/harness/rep_packet.h"
#include "bundle/bundle.h"
#include "comm/comm.h"
#include "offline/reply.h"
#include "config/config.h"
#include "common/call_state.h"
#include "common/text.h"
#include <set>
#include <cstdlib>
#include <sys/stat.h>
#include <utility>

class ReplyImport : public MsgbaseTest {
protected:
    std::string old_path;
    void SetUp() override {
        MsgbaseTest::SetUp();
        old_path = getenv("PATH") ? getenv("PATH") : "";
        setenv("PATH", (TWK_SOURCE_DIR "/platform/bin:" + old_path).c_str(), 1);
        setenv("DOS_ROOT", dir.c_str(), 1);
        mkdir((dir + "/TWK").c_str(), 0755);
        d.bbs_name = "Night Owl BBS";
        d.zone = 2;
        d.net = 250;
        d.node_number = 7;
        d.netmail_area = 4;
        d.areas = {area(1, "General"), area(2, "Fidonet Echo", "ECHO_ONE"), area(3, "Sysops Only"),
                   area(4, "Netmail"), area(5, "Flagged")};
        d.areas[2].level1 = 200;
        d.areas[4].flags2 = {0x00, 0x04, 0x00, 0x00};   // set 2, flag 3: the caller lacks it
        d.caller.level = 100;
        d.messages = {message(1), message(2), message(1), message(2)};
        d.messages[3].number = 20;
        d.system_log = std::string();
    }
    void TearDown() override {
        close_system_log();
        setenv("PATH", old_path.c_str(), 1);
        unsetenv("DOS_ROOT");
        MsgbaseTest::TearDown();
    }
    void start() {
        start_call();
        security_pass();
        open_system_log();
        str_copy(call.qwk_id, sizeof call.qwk_id, "NIGHTOWL");
        str_copy(call.bbs_name, sizeof call.bbs_name, d.bbs_name.c_str());
        call.node_char = '1';
    }
    // The packet lands in \TWK under `name` (with `more` members beside
    // its ID.MSG); the import then runs as after an upload that added just it.
    void upload(const std::string &name, const std::string &id_msg, const std::string &kind = "zip",
                const std::vector<std::pair<std::string, std::string>> &more = {}) {
        static twk_listing before;
        list_twk(&before);
        std::vector<std::pair<std::string, std::string>> files = {{"NIGHTOWL.MSG", id_msg}};
        files.insert(files.end(), more.begin(), more.end());
        ASSERT_TRUE(rep_archive(dir + "/TWK/" + name, kind, files));
        import_now(&before);
    }
    void import_now(const twk_listing *before = nullptr) {
        static twk_listing none;
        none.count = 0;
        fossil.sent.clear();
        import_reply_packets(before ? *before : none);
        close_system_log();
        open_system_log();
    }
    std::vector<bbs_header> posted() {
        std::vector<bbs_header> out;
        for (const bbs_header &h : bbs_read_headers(dir))
            if (h.number > 20) out.push_back(h);
        return out;
    }
    std::string log() { return read_file("SYSTEM.LOG"); }
};

// The caller with a record in TWK_CONF.SYS (group 1 his, LHARC and
// Z-modem, which every save keeps), areas 6 and 200 besides, for the
// offline commands of every format.
class ReplyCommands : public ReplyImport {
protected:
    bbs_conf_record john;
    void SetUp() override {
        ReplyImport::SetUp();
        d.areas.push_back(area(6, "Extra"));
        d.areas.push_back(area(200, "Last Area"));
        john.name = "JOHN SMITH";
        john.areas = {1};
        john.packer = 3;                 // LHARC and Z-modem: kept by every save
        john.protocol = 3;
        john.point = 4;
        d.conf = std::vector<bbs_conf_record>{john};
    }
    // The call as far as the upload: his record and groups loaded.
    void start_with_record() {
        start();
        str_copy(call.first_name, sizeof call.first_name, "JOHN");
        str_copy(call.last_name, sizeof call.last_name, "SMITH");
        load_caller_record();
        ASSERT_GE(call.record_pos, 0);
    }
    std::string conf_with(const std::set<int> &areas) {
        bbs_conf_record r = john;
        r.areas = areas;
        return bbs_encode_conf({r});
    }
    std::set<int> call_groups() {
        std::set<int> out;
        for (int k = 1; k < AREA_COUNT; k++)
            if (call.area_table[k].default_group) out.insert(k);
        return out;
    }
    std::string base() {
        std::string all;
        for (const char *f : {"MSGHDR.BBS", "MSGTXT.BBS", "MSGIDX.BBS", "MSGTOIDX.BBS", "MSGINFO.BBS"})
            all += read_file(f);
        return all;
    }
};
