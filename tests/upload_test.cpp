// The reply upload dialogue in-process: the file-name rule, the DSZ command
// line and where DSZ runs (a recording stand-in on PATH), the retry
// question, the counts after a success, and that a program uploaded into
// \TWK under DSZ's name is never run.
#include "tests/harness/unit.h"
#include "tests/harness/recording_programs.h"
#include "bundle/bundle.h"
#include "comm/comm.h"
#include "common/call_state.h"
#include <climits>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

TEST(UploadName, BareDosNamesOnly) {
    struct row { const char *name; bool ok; } rows[] = {
        {"BBSID.REP", true}, {"REPLY", true}, {"ABCDEFGH.REP", true}, {"A.B", true}, {"x_1!.rep", true},
        {"", false}, {"A B.REP", false}, {"C:REPLY.REP", false}, {"..\\X.REP", false}, {"DIR/X.REP", false},
        {"*.REP", false}, {"REPLY.RE?", false}, {"-R", false}, {"ABCDEFGHI.REP", false},
        {"REPLY.REPX", false}, {"A.B.C", false}, {".REP", false}, {"A\"B", false}, {"A\tB", false},
    };
    for (const row &r : rows) EXPECT_EQ(upload_name_valid(r.name), r.ok) << r.name;
}

class Upload : public DoorTest {
protected:
    recording_programs *programs = nullptr;
    std::string bbs_dir;

    // The door runs in a BBS directory below the drive root, with a long
    // name: the saved directory must come back whole.
    void SetUp() override {
        DoorTest::SetUp();
        programs = new recording_programs(dir);
        setenv("DOS_ROOT", dir.c_str(), 1);
        mkdir((dir + "/TWK").c_str(), 0755);
        bbs_dir = dir + "/BBS_" + std::string(90, 'd');
        mkdir(bbs_dir.c_str(), 0755);
        ASSERT_EQ(chdir(bbs_dir.c_str()), 0);
        write_file(bbs_dir.substr(dir.size() + 1) + "/SYSTEM.LOG", "");
        open_system_log();
        str_copy_name("JOHN SMITH");
        call.current_port = 0;
        call.caller_baud = 9600;
    }
    void TearDown() override {
        delete programs;
        unsetenv("DOS_ROOT");
        DoorTest::TearDown();
    }
    void str_copy_name(const char *n) { snprintf(call.caller_name, sizeof call.caller_name, "%s", n); }
    std::string cwd() {
        char b[PATH_MAX];
        return getcwd(b, sizeof b) ? b : "";
    }
    std::string log() { return read_file(bbs_dir.substr(dir.size() + 1) + "/SYSTEM.LOG"); }
    int count(const std::string &text) {
        int n = 0;
        for (size_t at = 0; (at = fossil.sent.find(text, at)) != std::string::npos; at++) n++;
        return n;
    }
};

TEST_F(Upload, LocalCallerIsRefused) {
    call.caller_baud = 0;
    call.current_port = LOCAL_PORT;
    upload_replies();
    EXPECT_EQ(fossil.screen, "\r\nYou can't upload when logged on locally!\r\n");
    EXPECT_TRUE(programs->runs().empty());
}

// Every protocol's receive command; Zmodem never asks for a name, the
// others always do, and an empty answer passes no name.  DSZ runs in \TWK
// and the door comes back to its own directory.
TEST_F(Upload, DszCommandLines) {
    struct row { const char *keys; uint16_t baud; const char *words; } rows[] = {
        {"z", 9600, "DSZ [handshake] [both] [restrict] [rz]"},
        {"1BBSID.REP\r", 9600, "DSZ [handshake] [both] [restrict] [rx] [-k] [BBSID.REP]"},
        {"Ybbsid.rep\r", 2400, "DSZ [handshake] [on] [restrict] [rb] [bbsid.rep]"},
        {"X\r", 2400, "DSZ [handshake] [on] [restrict] [rx]"},
        {"GABCDEFGH.REP", 9600, "DSZ [handshake] [both] [restrict] [rb] [-g] [ABCDEFGH.REP]"},
    };
    const char name_question[] = "\r\nWhat is the name of the file you are uploading? ";
    for (const row &r : rows) {
        SCOPED_TRACE(r.words);
        call.caller_baud = r.baud;
        fossil.sent.clear();
        fossil.remote_keys = r.keys;
        upload_replies();
        EXPECT_EQ(programs->runs_of("DSZ").back(), r.words);
        EXPECT_EQ(programs->dirs_of("DSZ").back(), dir + "/TWK");
        EXPECT_EQ(cwd(), bbs_dir);
        EXPECT_EQ(count(name_question), r.keys[0] == 'z' ? 0 : 1);
        EXPECT_NE(fossil.sent.find("\r\n\aStart the transfer protocol on your end now...\r\n\n"), std::string::npos);
    }
    // Twelve characters end the name without Enter.
    EXPECT_NE(fossil.sent.find("uploading? ABCDEFGH.REP\r\n\a"), std::string::npos);
    EXPECT_EQ(call.caller.in_count, 5);
}

// A name DSZ could take for a path, a pattern or an option is asked again.
TEST_F(Upload, RefusedNamesAreAskedAgain) {
    fossil.remote_keys = "X"
                         "A B\r" "C:REPLY\r" "..\\REPLY\r" "SUB/REPLY\r" "*.REP\r" "-R\r"
                         "ABCDEFGHI.R\r" "REPLY.REPX\r"
                         "REPLY.REP\r";
    upload_replies();
    EXPECT_EQ(count("What is the name of the file you are uploading? "), 9);
    EXPECT_EQ(programs->runs_of("DSZ").size(), 1u);
    EXPECT_EQ(programs->runs_of("DSZ")[0], "DSZ [handshake] [both] [restrict] [rx] [REPLY.REP]");
}

// After a success: the texts, upload_done, in_count one up, one log line.
// After a failure: the error and the question; only N declines.
TEST_F(Upload, FailureRetryAndSuccess) {
    programs->fail("DSZ", 2);
    fossil.remote_keys = "Zy" "Z\r" "Z";
    upload_replies();
    EXPECT_EQ(programs->runs_of("DSZ").size(), 3u);
    EXPECT_EQ(count("\r\n\a**ERROR** Executing transfer program!!!\r\n\r\nSelect Protocol and Try Again? (Y/n) "), 2);
    EXPECT_EQ(count("Enter the first character: "), 3);
    EXPECT_NE(fossil.sent.find("\r\nThank you for your Response!\r\n\nDON'T FORGET TO DELETE THE FILE YOU JUST\r\n"
                               "\a\aUPLOADED TO PREVENT DUPLICATE MESSAGES!!\r\n\n"),
              std::string::npos);
    EXPECT_EQ(call.upload_done, 1);
    EXPECT_EQ(call.caller.in_count, 1);
    EXPECT_EQ(count("TWK **UPLOAD**"), 0);
    EXPECT_NE(log().find("TWK **UPLOAD** User Uploaded New Response Mailbag"), std::string::npos);

    programs->fail("DSZ", 1);
    fossil.sent.clear();
    fossil.remote_keys = "Zn";
    upload_replies();
    EXPECT_NE(fossil.sent.find("Try Again? (Y/n) N\r\n"), std::string::npos);
    EXPECT_EQ(call.caller.in_count, 1);
    EXPECT_EQ(log().find("UPLOAD"), log().rfind("UPLOAD"));
}

// Without an enterable \TWK no transfer runs (in the door's directory an
// upload could replace the sysop's files): the caller is told before he
// picks a protocol or starts his side, the log says why, and the dialogue
// ends without the retry question.
TEST_F(Upload, NoTwkDirectoryRunsNoTransfer) {
    const char *kinds[] = {"missing", "a plain file"};
    for (const char *kind : kinds) {
        SCOPED_TRACE(kind);
        rmdir((dir + "/TWK").c_str());
        if (kind == kinds[1]) write_file("TWK", "not a directory");
        fossil.sent.clear();
        fossil.remote_keys = "Z";
        upload_replies();
        EXPECT_TRUE(programs->runs().empty());
        EXPECT_EQ(cwd(), bbs_dir);
        EXPECT_NE(fossil.sent.find("\r\n\aSorry, a Response Mailbag cannot be received right now - please try "
                                   "again later!\r\n"),
                  std::string::npos);
        EXPECT_EQ(fossil.sent.find("Try Again?"), std::string::npos);
        EXPECT_EQ(fossil.sent.find("Select a transfer protocol"), std::string::npos);
        EXPECT_EQ(fossil.sent.find("Start the transfer protocol"), std::string::npos);
        EXPECT_EQ(fossil.sent.find("Thank you"), std::string::npos);
        EXPECT_EQ(call.upload_done, 0);
        EXPECT_EQ(call.caller.in_count, 0);
        EXPECT_EQ(fossil.init_calls, 0);        // the port was never released and taken back
        EXPECT_EQ(fossil.deinit_calls, 0);
        unlink((dir + "/TWK").c_str());
    }
    std::string log_text = log();
    size_t first = log_text.find("  TWK **ERROR** Upload not possible: \\TWK cannot be entered\r\n");
    EXPECT_NE(first, std::string::npos) << log_text;
    EXPECT_NE(log_text.find("TWK **ERROR** Upload", first + 1), std::string::npos) << log_text;
    EXPECT_EQ(log_text.find("UPLOAD**"), std::string::npos);
}

TEST_F(Upload, QuitLeavesAtOnce) {
    fossil.remote_keys = "aq";
    upload_replies();
    EXPECT_NE(fossil.sent.find("\nEnter the first character: Quit\r\n"), std::string::npos);
    EXPECT_TRUE(programs->runs().empty());
}

// \TWK holds what callers upload: programs named DSZ there never run, not
// even when PATH names the current directory in every relative way.
TEST_F(Upload, DszInTwkIsNeverRun) {
    for (const char *name : {"DSZ", "DSZ.COM", "DSZ.EXE", "DSZ.BAT", "dsz"}) {
        std::string path = dir + "/TWK/" + name;
        write_file("TWK/" + std::string(name), "#!/bin/sh\n: > " + dir + "/RAN_FROM_TWK\nexit 0\n");
        chmod(path.c_str(), 0755);
    }
    fossil.remote_keys = "Z";
    upload_replies();
    EXPECT_EQ(programs->runs_of("DSZ").size(), 1u);

    setenv("PATH", ":.:TWK:./:", 1);
    fossil.sent.clear();
    fossil.remote_keys = "Zn";
    upload_replies();
    EXPECT_NE(fossil.sent.find("**ERROR** Executing transfer program!!!"), std::string::npos);
    EXPECT_FALSE(file_exists("RAN_FROM_TWK"));
    EXPECT_EQ(call.caller.in_count, 1);
}

}  // namespace
