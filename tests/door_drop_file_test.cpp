// The call's environment from the BBS's files: the node and the per-node
// names, the drop file's twelve lines and their limits, EXITINFO.BBS and the
// caller's USERS.BBS record.
#include "tests/harness/unit.h"
#include "door/door.h"
#include "msgbase/exitinfo.h"
#include "common/bytes.h"
#include "common/call_state.h"
#include "common/node_names.h"
#include "platform/dos.h"
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Writes small drop, exit-info and user files, runs the door's readers on them and compares the
// global call record with what the files held. The readers take no arguments: the drop file and
// exit-info names follow call.node_char, and the results land in call, so a test sets the node
// before reading and resets call between cases. A reader runs inside exit_code_of, where -1 stands
// for a normal return and another value for the code the door ended with. Tests that expect an
// error text also set a port, so that the text shows up in fossil.sent.
class DoorDropFile : public DoorTest {
protected:
    // The environment belongs to the whole process, so a TCNODE left set would reach the tests
    // that run afterwards.
    void TearDown() override {
        unsetenv("TCNODE");
        DoorTest::TearDown();
    }
    // The twelve lines as a BBS writes them, each with CR LF.
    static std::vector<std::string> lines(const char *speed = "2400 BAUD,N,8,1") {
        // Line n of the drop file is element n - 1: the port is v[3], the speed v[4], the names
        // v[6] and v[7], the graphics mode v[9].
        return {"Kestrel BBS", "Sam", "Sysop", "COM2", speed, "0", "JOHN", "SMITH",
                "Springfield", "1", "50", "30"};
    }
    // Leaving off last_crlf drops the line end of line number count alone: join(v, 11, false) ends
    // ten lines with CR LF and the eleventh with nothing.
    static std::string join(const std::vector<std::string> &v, size_t count, bool last_crlf = true) {
        std::string s;
        for (size_t i = 0; i < count && i < v.size(); i++) {
            s += v[i];
            if (i + 1 < count || last_crlf) s += "\r\n";
        }
        return s;
    }
    // The name tells where to write, not what to read: read_drop_file picks its own file by node,
    // so call.node_char must already match a name other than DORINFO1.DEF.
    int read_drop(const std::string &bytes, const char *name = "DORINFO1.DEF") {
        write_file(name, bytes);
        return exit_code_of([] { read_drop_file(); });
    }
    static std::string exitinfo(uint16_t user_number) {
        std::string b(EI_READ_SIZE, '\0');
        // The number is stored low byte first: 517 is 0x0205 and becomes the bytes 05 02.
        b[EI_USER_NUMBER] = char(user_number & 0xFF);
        b[EI_USER_NUMBER + 1] = char(user_number >> 8);
        b[EI_LAST_CALL_LEN] = 8;
        b.replace(EI_LAST_CALL_DATE, 8, "03-17-92");
        return b;
    }
};

TEST_F(DoorDropFile, RemoteCallTakesPortSpeedNamesAndAnsi) {
    ASSERT_EQ(read_drop(join(lines(), 12)), -1);
    // Ports count from zero, so COM2 is 1.
    EXPECT_EQ(call.current_port, 1);
    EXPECT_EQ(call.caller_baud, 2400);
    EXPECT_STREQ(call.first_name, "JOHN");
    EXPECT_STREQ(call.last_name, "SMITH");
    EXPECT_STREQ(call.caller_name, "JOHN SMITH");
    EXPECT_EQ(call.ansi_enabled, 1);
    EXPECT_STREQ(call.line11, "50\r");      // cut at the LF only
    EXPECT_STREQ(call.line12, "30\r\n");
}

TEST_F(DoorDropFile, LineLimits) {
    struct limit_case { const char *what; std::string bytes; int code; const char *minutes; };
    std::vector<std::string> v = lines();
    const limit_case cases[] = {
        {"12 lines, the last without CR LF", join(v, 12, false), -1, "30"},
        {"11 complete lines", join(v, 11), -1, ""},
        {"the 11th line without its line end", join(v, 11, false), 99, ""},
        {"a 13th line is not read", join(v, 12) + "extra\r\n", -1, "30\r\n"},
        {"empty file", "", 99, ""},
        {"one line", "Kestrel BBS\r\n", 99, ""},
    };
    for (const limit_case &c : cases) {
        // Clears line12, so that text from the case before cannot satisfy this one.
        call_state_reset();
        EXPECT_EQ(read_drop(c.bytes), c.code) << c.what;
        if (c.code == -1) {
            EXPECT_STREQ(call.line12, c.minutes) << c.what;
        }
    }
}

TEST_F(DoorDropFile, SpeedZeroIsALocalCallWhateverThePort) {
    for (const char *speed : {"0 BAUD,N,8,1", "0", ""}) {
        call_state_reset();
        ASSERT_EQ(read_drop(join(lines(speed), 12)), -1) << speed;
        EXPECT_EQ(call.caller_baud, 0) << speed;
        // The fourth line still says COM2, which would give port 1; the zero speed overrides it.
        EXPECT_EQ(call.current_port, LOCAL_PORT) << speed;
    }
}

TEST_F(DoorDropFile, Speed38400IsUnsigned) {
    ASSERT_EQ(read_drop(join(lines("38400 BAUD,N,8,1"), 12)), -1);
    // In a signed 16-bit word 38400 would be -27136 and compare as slower than 19200.
    EXPECT_EQ(call.caller_baud, 38400u);
    EXPECT_GT(call.caller_baud, 19200u);   // the fastest speed in every comparison
}

TEST_F(DoorDropFile, PlainTextUnlessGraphicsIsOne) {
    for (const char *mode : {"0", "2", "", "10"}) {
        call_state_reset();
        std::vector<std::string> v = lines();
        v[9] = mode;
        ASSERT_EQ(read_drop(join(v, 12)), -1);
        // The first character decides: "10" turns ANSI on like "1", while "2" leaves it off.
        EXPECT_EQ(call.ansi_enabled, mode[0] == '1' ? 1 : 0) << mode;
    }
}

TEST_F(DoorDropFile, CallerNameIsCutAt35Characters) {
    std::vector<std::string> v = lines();
    v[6] = "ABCDEFGHIJKLMNOPQRST";
    v[7] = "UVWXYZABCDEFGHIJKLMNOPQRST";
    ASSERT_EQ(read_drop(join(v, 12)), -1);
    // 20 letters of first name and the blank leave 14 of the 35 places for the last name, which
    // therefore stops at H.
    EXPECT_STREQ(call.caller_name, "ABCDEFGHIJKLMNOPQRST UVWXYZABCDEFGH");
}

TEST_F(DoorDropFile, AnOverlongLineDoesNotShiftTheLinesAfterIt) {
    std::vector<std::string> v = lines();
    v[0] = std::string(600, 'B');           // a BBS name longer than the buffer
    ASSERT_EQ(read_drop(join(v, 12)), -1);
    EXPECT_EQ(call.current_port, 1);
    EXPECT_EQ(call.caller_baud, 2400);
    EXPECT_STREQ(call.caller_name, "JOHN SMITH");
}

TEST_F(DoorDropFile, MissingDropFileEndsWith12) {
    EXPECT_EQ(exit_code_of([] { read_drop_file(); }), 12);
    EXPECT_EQ(fossil.sent, "");             // told to the local console only
}

TEST_F(DoorDropFile, NodeComesFromTcnodeOnlyWithSharing) {
    setenv("TCNODE", "3", 1);
    determine_node();
    // Sharing is still off here, so the 3 in TCNODE is ignored and the node stays 1.
    EXPECT_EQ(call.node_char, '1');
    call.sharing_enabled = 1;
    determine_node();
    EXPECT_EQ(call.node_char, '3');
    setenv("TCNODE", "", 1);
    determine_node();
    EXPECT_EQ(call.node_char, '1');
    setenv("TCNODE", "12", 1);          // the first character only
    determine_node();
    EXPECT_EQ(call.node_char, '1');
    setenv("TCNODE", "A", 1);
    determine_node();
    EXPECT_EQ(call.node_char, 'A');
    // The node is 'A' before the loop, so a refused value sets it back to '1' instead of keeping
    // the old one. " 3" shows that a leading blank is not skipped.
    for (const char *unsafe : {"/", "\\", ":", ".", "*", " 3"}) {
        setenv("TCNODE", unsafe, 1);    // would reach another directory, or match other files
        determine_node();
        EXPECT_EQ(call.node_char, '1') << unsafe;
    }
    unsetenv("TCNODE");
    determine_node();
    EXPECT_EQ(call.node_char, '1');
}

TEST_F(DoorDropFile, PerNodeNames) {
    struct name_case { char node; const char *dir, *name, *expected; };
    // The "1" stands at a different place from name to name: index 3 in BAT1MAIL, 4 in MAIL1IDX, 7
    // in SUMMARY1. The node character replaces it where it stands.
    const name_case cases[] = {
        {'1', "", "BAT1MAIL.VLT", "BAT1MAIL.VLT"},
        {'3', "", "BAT1MAIL.VLT", "BAT3MAIL.VLT"},
        {'3', "", "MAIL1IDX.VLT", "MAIL3IDX.VLT"},
        {'3', "", "SUMMARY1.VLT", "SUMMARY3.VLT"},
        {'2', "", "AREAS1.VLT", "AREAS2.VLT"},
        {'2', "", "USER1.VLT", "USER2.VLT"},
        {'2', "", "DORINFO1.DEF", "DORINFO2.DEF"},
        {'2', "", "BAT1MAIL", "BAT2MAIL"},
        // a "1" in the directory stays
        {'3', "C:\\OUT1\\", "BAT1MAIL.VLT", "C:\\OUT1\\BAT3MAIL.VLT"},
    };
    for (const name_case &c : cases) {
        call.node_char = c.node;
        char out[64];
        per_node_name(out, sizeof out, c.dir, c.name);
        EXPECT_STREQ(out, c.expected);
    }
    char out[16];
    call.node_char = '1';
    // This name has no digit to replace: node 1 uses it as it is, another node puts its character
    // over the final O of EXITINFO.
    exitinfo_name(out, sizeof out);
    EXPECT_STREQ(out, "EXITINFO.BBS");
    call.node_char = '3';
    exitinfo_name(out, sizeof out);
    EXPECT_STREQ(out, "EXITINF3.BBS");
}

TEST_F(DoorDropFile, NodeThreeReadsItsOwnDropFile) {
    call.node_char = '3';
    // A decoy for node 1 with speed 0: reading it by mistake would give a speed of 0 instead of
    // 2400.
    write_file("DORINFO1.DEF", join(lines("0"), 12));
    ASSERT_EQ(read_drop(join(lines(), 12), "DORINFO3.DEF"), -1);
    EXPECT_EQ(call.caller_baud, 2400);
}

TEST_F(DoorDropFile, ExitInfoGivesTheUserNumberAndStaysOpen) {
    write_file("EXITINFO.BBS", exitinfo(517));
    ASSERT_EQ(exit_code_of([] { read_exit_info(); }), -1);
    EXPECT_EQ(call.user_record_number, 517);
    EXPECT_EQ(0, memcmp(call.exitinfo + EI_LAST_CALL_DATE, "03-17-92", 8));
    ASSERT_NE(call.exitinfo_file, nullptr);
    // read and write: the closing update writes its words through it
    EXPECT_EQ(ds_seek(call.exitinfo_file, EI_NEW_LAST_READ, DOS_SEEK_SET), 0);
    EXPECT_EQ(ds_write("\x34\x12", 2, call.exitinfo_file), 2u);
    // Closed before the file is read back, so that the two bytes written are in it.
    ds_closep(&call.exitinfo_file);
    std::string after = read_file("EXITINFO.BBS");
    EXPECT_EQ(get_le16(reinterpret_cast<const uint8_t *>(after.data()) + EI_NEW_LAST_READ), 0x1234);
}

// A file that ends before the user record number is refused like a missing
// one: read as 0 it would make the caller the sysop.  One that holds the
// number leaves zeros in the fields after its end.
TEST_F(DoorDropFile, ShortExitInfo) {
    const char refused[] = "\r\nE r r o r  9 8 - Unable to open 'ExitInfo.BBS' with Read/Write Access!\r\n\n";
    struct short_case { size_t size; int code; };
    // The sizes step across the two bytes of the user number: one byte of it is still refused,
    // both are enough.
    const short_case cases[] = {
        {0, 98}, {100, 98}, {EI_USER_NUMBER, 98}, {EI_USER_NUMBER + 1, 98},
        {EI_USER_NUMBER + 2, -1}, {EI_READ_SIZE - 1, -1},
    };
    for (const short_case &c : cases) {
        call_state_reset();
        call.current_port = 0;
        fossil.sent.clear();
        // Filled with 7Fh, so a zero found later cannot have come from the file.
        std::string bytes(c.size, '\x7f');
        // The shorter strings must stay as they are: replace would throw when the position lies
        // past the end, and at the end exactly it would lengthen the string.
        if (c.size >= EI_USER_NUMBER + 2) bytes.replace(EI_USER_NUMBER, 2, "\x05\x02");
        write_file("EXITINFO.BBS", bytes);
        EXPECT_EQ(exit_code_of([] { read_exit_info(); }), c.code) << c.size;
        if (c.code == 98) {
            EXPECT_EQ(fossil.sent, refused) << c.size;
            continue;
        }
        EXPECT_EQ(fossil.sent, "") << c.size;
        EXPECT_EQ(call.user_record_number, 0x205) << c.size;
        EXPECT_EQ(call.exitinfo[EI_USER_NUMBER - 1], 0x7f) << c.size;
        // c.size is the index of the first byte the file did not supply. The largest case is
        // EI_READ_SIZE - 1, which keeps this index inside the part that is read.
        EXPECT_EQ(call.exitinfo[c.size], 0) << c.size;
        ds_closep(&call.exitinfo_file);
    }
}

TEST_F(DoorDropFile, ExitInfoFailureNamesTheFileTried) {
    call.current_port = 0;
    write_file("EXITINF3.BBS", exitinfo(1));        // another node's file
    // Node 1 has no file of its own and must not fall back on that of node 3.
    EXPECT_EQ(exit_code_of([] { read_exit_info(); }), 98);
    EXPECT_EQ(fossil.sent, "\r\nE r r o r  9 8 - Unable to open 'ExitInfo.BBS' with Read/Write Access!\r\n\n");
    fossil.sent.clear();
    call.node_char = '2';
    EXPECT_EQ(exit_code_of([] { read_exit_info(); }), 98);
    EXPECT_EQ(fossil.sent, "\r\nE r r o r  9 8 - Unable to open 'ExitInf2.BBS' with Read/Write Access!\r\n\n");
    fossil.sent.clear();
    call.node_char = '3';
    EXPECT_EQ(exit_code_of([] { read_exit_info(); }), -1);
    EXPECT_EQ(call.user_record_number, 1);
}

TEST_F(DoorDropFile, UserRecordIsReadAtItsNumberAndStaysOpen) {
    // Records count from 0, so number 2 is the third and starts at 2 * 158 = 316. The other two
    // stay zero, so reading the wrong one would show.
    std::string users(3 * USER_RECORD_SIZE, '\0');
    users[2 * USER_RECORD_SIZE + UR_FLAGS] = '\x81';
    users[2 * USER_RECORD_SIZE + UR_LAST_READ] = '\x10';
    users[2 * USER_RECORD_SIZE + UR_LAST_READ + 1] = '\x02';
    write_file("USERS.BBS", users);
    call.user_record_number = 2;
    ASSERT_EQ(exit_code_of([] { read_user_record(); }), -1);
    EXPECT_EQ(call.user_record[UR_FLAGS], 0x81);
    EXPECT_EQ(get_le16(call.user_record + UR_LAST_READ), 0x210);
    EXPECT_NE(call.users_file, nullptr);
}

TEST_F(DoorDropFile, UserRecordBeyondTheFileReadsAsZeros) {
    // The one record present is all 55h, so zeros in the result cannot be taken from it.
    write_file("USERS.BBS", std::string(USER_RECORD_SIZE, '\x55'));
    call.user_record_number = 40000;        // 40000 * 158 needs 32 bits
    // A record past the end, here at offset 6,320,000, is no error; a missing file, by contrast,
    // ends the door with 18.
    ASSERT_EQ(exit_code_of([] { read_user_record(); }), -1);
    EXPECT_EQ(call.user_record[0], 0);
    EXPECT_EQ(call.user_record[USER_RECORD_SIZE - 1], 0);
}

TEST_F(DoorDropFile, MissingUsersFileEndsWith18) {
    // With a port set the message goes to the caller as well, where fossil.sent catches it.
    call.current_port = 0;
    EXPECT_EQ(exit_code_of([] { read_user_record(); }), 18);
    EXPECT_EQ(fossil.sent, "\r\n**ERROR 18** Unable to Open USERS.BBS - Program Terminated\r\n");
}

}  // namespace
