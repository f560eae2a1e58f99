// Packing and download in-process: the archiver and DSZ command lines as
// recording stand-ins receive them, the download menu and its paths, the
// log lines and the last-read permission each path leaves.
#include "tests/harness/unit.h"
#include "tests/harness/recording_programs.h"
#include "bundle/bundle.h"
#include "comm/comm.h"
#include "common/call_state.h"
#include "config/caller_record.h"
#include "platform/console.h"
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <string>

namespace {

class PackDownload : public DoorTest {
protected:
    recording_programs *programs = nullptr;

    void SetUp() override {
        DoorTest::SetUp();
        programs = new recording_programs(dir);
        setenv("DOS_ROOT", dir.c_str(), 1);
        write_file("SYSTEM.LOG", "");
        open_system_log();
        call.node_char = '1';
        str_copy_base("BAT1MAIL");
        call.current_port = 0;
        call.caller_baud = 9600;
        call.selected_count = 3;
        call.lastread_allowed = 1;
        call.ansi_enabled = 0;
        call.dv_version = 1;        // leaves the local window alone
        set_packer(2);
    }
    void TearDown() override {
        delete programs;
        unsetenv("DOS_ROOT");
        DoorTest::TearDown();
    }
    void str_copy_base(const char *base) { snprintf(call.archive_base, sizeof call.archive_base, "%s", base); }
    void set_packer(int code) {
        call.caller.area_flags[12] = uint16_t((call.caller.area_flags[12] & ~PACKER_BITS) | code << PACKER_SHIFT);
    }
    void set_protocol(int code) {
        call.caller.area_flags[12] =
            uint16_t((call.caller.area_flags[12] & ~PROTOCOL_BITS) | code << PROTOCOL_SHIFT);
    }
    std::string log() { return read_file("SYSTEM.LOG"); }
    // What the caller got: a local call's texts only reach the screen.
    const std::string &to_caller() { return call.current_port == LOCAL_PORT ? fossil.screen : fossil.sent; }
    bool sent_has(const std::string &t) { return to_caller().find(t) != std::string::npos; }
};

const char bundle_list[] = " [BAT1*.VLT] [????1*.VLT] [SUMMARY1.VLT] [AREAS1.VLT]";

// The file list and the archiver for each packer code and marker set.
TEST_F(PackDownload, PackerCommandLines) {
    struct row {
        int packer;
        const char *bbsid;
        std::vector<const char *> markers;
        const char *words;
    } rows[] = {
        {0, "", {}, "PKARC [a] [BAT1MAIL]"},
        {1, "", {}, "PKARC [a] [BAT1MAIL]"},
        {3, "", {}, "LHARC [a] [BAT1MAIL]"},
        {2, "MYBBS.ID", {"ZIP_ONLY.VLT", "ARC_ONLY.VLT", "XORIGIN.VLT"}, "PKZIP [-a] [BAT1MAIL]"},
        {2, "", {"ARC_ONLY.VLT"}, "PKZIP [-a] [BAT1MAIL]"},
    };
    const char *tails[] = {"", "", "", " [MYBBS.ID] [ZIP*.VLT] [XORIGIN.VLT]", " [ARC*.VLT]"};
    for (size_t i = 0; i < sizeof rows / sizeof rows[0]; i++) {
        const row &r = rows[i];
        SCOPED_TRACE(r.words);
        for (const char *m : {"ZIP_ONLY.VLT", "ARC_ONLY.VLT", "XORIGIN.VLT"}) std::remove((dir + "/" + m).c_str());
        for (const char *m : r.markers) write_file(m, "x");
        set_packer(r.packer);
        snprintf(call.BBSID, sizeof call.BBSID, "%s", r.bbsid);
        str_copy_base("BAT1MAIL");
        fossil.remote_keys = "Q";
        pack_and_send();
        std::string packer = std::string(r.words).substr(0, 5);
        ASSERT_FALSE(programs->runs_of(packer).empty());
        EXPECT_EQ(programs->runs_of(packer).back(), std::string(r.words) + bundle_list + tails[i]);
    }
    EXPECT_TRUE(sent_has("File \" BAT1MAIL.ARC \" = "));
    EXPECT_TRUE(sent_has("File \" BAT1MAIL.LZH \" = "));
}

// OutPath on node 2: the packer gets the base in that directory; the file
// list stays in the working directory; old archives of the node are gone.
TEST_F(PackDownload, OutPathOnNodeTwo) {
    mkdir((dir + "/OUT").c_str(), 0755);
    write_file("OUT/BAT2MAIL.ARC", "old");
    write_file("OUT/BAT2MAIL.LZH", "old");
    call.node_char = '2';
    str_copy_base("BAT2MAIL");
    snprintf(call.OutPath, sizeof call.OutPath, "C:\\OUT");
    call.caller_baud = 0;
    call.current_port = LOCAL_PORT;
    pack_and_send();
    ASSERT_EQ(programs->runs_of("PKZIP").size(), 1u);
    EXPECT_EQ(programs->runs_of("PKZIP")[0],
              "PKZIP [-a] [C:\\OUT\\BAT2MAIL] [BAT2*.VLT] [????2*.VLT] [SUMMARY2.VLT] [AREAS2.VLT]");
    EXPECT_TRUE(file_exists("OUT/BAT2MAIL.ZIP"));
    EXPECT_FALSE(file_exists("OUT/BAT2MAIL.ARC"));
    EXPECT_FALSE(file_exists("OUT/BAT2MAIL.LZH"));
    EXPECT_TRUE(sent_has("\nFile is \" C:\\OUT\\BAT2MAIL.ZIP \" ("));
}

// A failing packer, and a bundle with a failed write (which is never
// packed): the sysop is told, the caller gets the error (the local screen
// its echo) and a line end, nothing is sent and the pointers stay.
TEST_F(PackDownload, FailedPackSendsNothing) {
    struct row { bool write_failed; const char *console; } rows[] = {
        {false, "**ERROR** Executing external 'PKZIP' program - Please inform"},
        {true, "**ERROR** Writing the bundle files failed"},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.console);
        programs->fail("PKZIP", 1);
        call.bundle_write_failed = r.write_failed;
        call.lastread_allowed = 1;
        fossil.sent.clear();
        fossil.screen.clear();
        pack_and_send();
        EXPECT_TRUE(sent_has(r.console));
        EXPECT_NE(fossil.screen.find(r.console), std::string::npos);    // the local echo
        EXPECT_TRUE(sent_has("Your mail could not be packed, so nothing can be sent this call."));
        EXPECT_EQ(call.lastread_allowed, 0);
        EXPECT_EQ(fossil.sent.substr(fossil.sent.size() - 2), "\r\n");
        EXPECT_FALSE(sent_has("You Must DownLoad"));
        EXPECT_TRUE(programs->runs_of("DSZ").empty());
    }
    // The bundle with the failed write never reached the packer.
    EXPECT_EQ(programs->runs_of("PKZIP").size(), 1u);
    EXPECT_FALSE(file_exists("BAT1MAIL.ZIP"));
}

// A packer that says yes but leaves no archive has failed too.
TEST_F(PackDownload, MissingArchiveAfterSuccessIsAFailure) {
    write_file("recbin/PKZIP", "#!/bin/sh\nexit 0\n");
    pack_and_send();
    EXPECT_EQ(call.lastread_allowed, 0);
    EXPECT_FALSE(sent_has("You Must DownLoad"));
}

// The DSZ command line under auto_pack with a saved protocol: no menu, the
// flow-control word by speed and LockBaud.
TEST_F(PackDownload, DszCommandLine) {
    struct row { uint16_t baud, lockbaud; int protocol; const char *words; } rows[] = {
        {9600, 0, 3, "DSZ [CON] [handshake] [both] [sz] [BAT1MAIL.ZIP]"},
        {2400, 0, 2, "DSZ [CON] [handshake] [on] [sb] [-k] [BAT1MAIL.ZIP]"},
        {2400, 1, 1, "DSZ [CON] [handshake] [both] [sx] [BAT1MAIL.ZIP]"},
    };
    call.auto_pack = 1;
    for (const row &r : rows) {
        SCOPED_TRACE(r.words);
        call.caller_baud = r.baud;
        call.LockBaud = r.lockbaud;
        set_protocol(r.protocol);
        fossil.sent.clear();
        int deinits = fossil.deinit_calls, inits = fossil.init_calls;
        pack_and_send();
        EXPECT_EQ(programs->runs_of("DSZ").back(), r.words);
        EXPECT_FALSE(sent_has("Select a transfer protocol"));
        EXPECT_EQ(fossil.deinit_calls, deinits + 1);
        EXPECT_EQ(fossil.init_calls, inits + 1);
        EXPECT_FALSE(file_exists("BAT1MAIL.ZIP"));
    }
    EXPECT_EQ(call.lastread_allowed, 1);
    EXPECT_NE(log().find("TWK **DOWNLOAD** User Downloaded 3 Messages"), std::string::npos);
}

// Each menu key gives its echo and its DSZ send command.
TEST_F(PackDownload, MenuKeys) {
    struct row { char key; const char *echo, *command; } rows[] = {
        {'Z', "Z-modem\r\n", "[sz]"}, {'1', "1k-xmodem\r\n", "[sx] [-k]"}, {'X', "X-modem(CRC)\r\n", "[sx]"},
        {'Y', "Y-modem\r\n", "[sb] [-k]"}, {'G', "G-ymodem\r\n", "[sb] [-k]"},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.echo);
        fossil.sent.clear();
        fossil.remote_keys = std::string(1, char(tolower(r.key)));
        pack_and_send();
        EXPECT_TRUE(sent_has(std::string("\nEnter the first character: ") + r.echo + "\r\n\aStart the transfer"));
        EXPECT_EQ(programs->runs_of("DSZ").back(),
                  std::string("DSZ [CON] [handshake] [both] ") + r.command + " [BAT1MAIL.ZIP]");
    }
}

// S counts for the sysop only; other keys are ignored without a sound.
TEST_F(PackDownload, SaveIsForThePrivilegedOnly) {
    fossil.remote_keys = "SA?Q";
    pack_and_send();
    EXPECT_FALSE(sent_has("     Save      - download file later\r\n"));
    EXPECT_TRUE(sent_has("Enter the first character: Quit & Discard File\r\n"));
    EXPECT_FALSE(sent_has("\a"));
    EXPECT_FALSE(file_exists("BAT1MAIL.ZIP"));
    EXPECT_EQ(call.lastread_allowed, 0);

    call.privileged = 1;
    call.lastread_allowed = 1;
    fossil.sent.clear();
    fossil.remote_keys = "S";
    pack_and_send();
    EXPECT_TRUE(sent_has("     Save      - download file later\r\n"));
    EXPECT_TRUE(sent_has("Enter the first character: Saved\r\n\nBe *SURE* to Download \"BAT1MAIL.ZIP\" this call"));
    EXPECT_TRUE(file_exists("BAT1MAIL.ZIP"));
    EXPECT_EQ(call.lastread_allowed, 1);
    EXPECT_TRUE(programs->runs_of("DSZ").empty());
}

// A local call and DEFER leave the archive for later without a menu.
TEST_F(PackDownload, LocalCallAndDefer) {
    struct row { bool local; const char *texts, *log; } rows[] = {
        {true,
         " \" (10+ bytes) - LOCAL Users Can't Download!\r\nShell to DOS and Copy File Before Log Off!!!\a\r\n\nSaved",
         "TWK **DOWNLOAD** Local User Read 3 Messages"},
        {false,
         " \" (10+ bytes)\r\nNOTE: It will be deleted when you log off!!!\a\r\n\nSaved\r\n\nBe *SURE* to Download "
         "\"BAT1MAIL.ZIP\" this call or it will be deleted!!\r\n",
         "TWK **DOWNLOAD** User Defered D/L - 3 Messages"},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.log);
        call.caller_baud = r.local ? 0 : 9600;
        call.current_port = r.local ? LOCAL_PORT : 0;
        call.DEFER = !r.local;
        fossil.sent.clear();
        fossil.screen.clear();
        pack_and_send();
        EXPECT_FALSE(sent_has("Select a transfer protocol"));
        EXPECT_EQ(sent_has("You Must DownLoad"), !r.local);
        std::string sent = to_caller();
        // The size is the stand-in's archive: blank it out for the compare.
        size_t open = sent.find(" (", sent.find("BAT1MAIL.ZIP \" ("));
        size_t close = sent.find(" bytes)", open);
        ASSERT_NE(close, std::string::npos) << sent;
        sent.replace(open + 2, close - open - 2, "10+");
        EXPECT_NE(sent.find(r.texts), std::string::npos) << sent;
        EXPECT_NE(log().find(r.log), std::string::npos);
        EXPECT_TRUE(file_exists("BAT1MAIL.ZIP"));
        EXPECT_TRUE(programs->runs_of("DSZ").empty());
    }
}

// The sysop's unpacked output: nothing packed or sent.
TEST_F(PackDownload, SysOpOutLeavesTheBundleUnpacked) {
    snprintf(call.SysOpOut, sizeof call.SysOpOut, "C:\\OUT\\");
    pack_and_send();
    EXPECT_EQ(fossil.sent, "\r\nOutput (not packed) -=> 'C:\\OUT\\' \r\n");
    EXPECT_NE(log().find("TWK **SYSOPOUT** SysOp Sucked Out - 3 Messages"), std::string::npos);
    EXPECT_TRUE(programs->runs().empty());
    EXPECT_EQ(call.lastread_allowed, 1);

    // Output cut short by a full disk is not whole: no log line, and the
    // pointers stay where they were.
    call.bundle_write_failed = 1;
    pack_and_send();
    EXPECT_EQ(log().find("SYSOPOUT"), log().rfind("SYSOPOUT"));
    EXPECT_EQ(call.lastread_allowed, 0);
}

// A failed transfer: any key but N tries again with the menu, even under
// auto_pack; N gives up, deletes the archive and keeps the pointers.
TEST_F(PackDownload, FailedTransferAndRetry) {
    call.auto_pack = 1;
    set_protocol(3);
    programs->fail("DSZ", 1);
    fossil.remote_keys = "\rX";
    pack_and_send();
    EXPECT_TRUE(sent_has("\r\n\a**ERROR** Executing transfer program!!!\r\n\r\nSelect Protocol and Try Again? (Y/n) "
                         "\r\n\r\nSelect a transfer protocol from the list below:"));
    EXPECT_EQ(call.auto_pack, 0);
    ASSERT_EQ(programs->runs_of("DSZ").size(), 2u);
    EXPECT_EQ(programs->runs_of("DSZ")[1], "DSZ [CON] [handshake] [both] [sx] [BAT1MAIL.ZIP]");
    EXPECT_EQ(call.lastread_allowed, 1);
    EXPECT_FALSE(file_exists("BAT1MAIL.ZIP"));

    programs->fail("DSZ", 1);
    fossil.sent.clear();
    fossil.remote_keys = "Zn";
    pack_and_send();
    EXPECT_TRUE(sent_has("Try Again? (Y/n) N\r\n"));
    EXPECT_EQ(call.lastread_allowed, 0);
    EXPECT_FALSE(file_exists("BAT1MAIL.ZIP"));
    EXPECT_EQ(log().find("User Downloaded"), log().rfind("User Downloaded"));
}

}  // namespace
