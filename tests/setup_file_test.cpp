// TWKSETUP.CFG: the keyword table (order, compared lengths, case), the value
// formats, the defaults and the trailing backslash of SysOpOut.
#include "tests/harness/unit.h"
#include "config/config.h"
#include "comm/comm.h"
#include "common/call_state.h"
#include "common/text.h"
#include <functional>
#include <ostream>

namespace {

// Feeds small TWKSETUP.CFG texts to read_setup_file and checks what ends up in the global call
// state and, for the QWK and BlueWave lines, in SYSTEM.LOG. The initialisers here are the defaults
// expected when no keyword is recognised, so a case states only its differences from them.
// values_of_call takes the matching snapshot of call, and the two are compared whole. Because call
// outlives a single read, each table case resets it first.
struct setup_values {
    uint16_t NoBuff = 0, NoBREAK = 0, DEFER = 0, NoBeep = 0, SHOWFILES = 0;
    std::string BBSID, SysOpOut, OutPath;
    uint16_t Point = 0, auto_points = 1, LockBaud = 0;
    int16_t Limit = 995;
    // Comparing every member means a keyword that also disturbs an unrelated setting fails its
    // case.
    bool operator==(const setup_values &) const = default;
};

// A setting added to setup_values must be copied here too, or the comparison sees only its
// default. The texts become std::string, so they are compared by content.
setup_values values_of_call() {
    setup_values v;
    v.NoBuff = call.NoBuff; v.NoBREAK = call.NoBREAK; v.DEFER = call.DEFER;
    v.NoBeep = call.NoBeep; v.SHOWFILES = call.SHOWFILES;
    v.BBSID = call.BBSID; v.SysOpOut = call.SysOpOut; v.OutPath = call.OutPath;
    v.Point = call.Point; v.auto_points = call.auto_points; v.LockBaud = call.LockBaud;
    v.Limit = call.Limit;
    return v;
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// setup_values; without it a mismatch would print as raw bytes.
std::ostream &operator<<(std::ostream &o, const setup_values &v) {
    return o << "NoBuff=" << v.NoBuff << " NoBREAK=" << v.NoBREAK << " DEFER=" << v.DEFER
             << " NoBeep=" << v.NoBeep << " SHOWFILES=" << v.SHOWFILES << " BBSID='" << v.BBSID
             << "' SysOpOut='" << v.SysOpOut << "' OutPath='" << v.OutPath << "' Point=" << v.Point
             << " auto_points=" << v.auto_points << " LockBaud=" << v.LockBaud << " Limit=" << v.Limit;
}

}  // namespace

class SetupFile : public DoorTest {
protected:
    // A fresh call reads `file` and logs what it found wrong: the log.
    std::string read_and_log(const std::string &file) {
        call_state_reset();
        // The door never creates SYSTEM.LOG, so it must exist before it is opened; starting it
        // empty keeps an earlier case's lines out of the counts.
        write_file("SYSTEM.LOG", "");
        open_system_log();
        write_file("TWKSETUP.CFG", file);
        read_setup_file();
        fill_month_names();
        log_setup_problems();
        // Closed before it is read back, so that the file holds everything logged.
        close_system_log();
        return read_file("SYSTEM.LOG");
    }
    static int count(const std::string &log, const char *text) {
        int n = 0;
        // The search resumes one character after the start of each match, so overlapping matches
        // count too: "aa" is found twice in "aaa".
        for (size_t at = 0; (at = log.find(text, at)) != std::string::npos; at++) n++;
        return n;
    }
};

// Keywords match on a fixed number of leading characters: "NoBuffering" sets NoBuff, while "NoBe"
// falls short of NoBeep. The rest of the word is skipped before the value, so "Limiter 300" gives
// Limit 300. In the long-line case the 79 x's fill one part and "NoBuff" begins the next, where it
// counts as a keyword.
TEST_F(SetupFile, KeywordTable) {
    // expect edits a setup_values holding the defaults; an empty body means the file must change
    // nothing.
    struct { const char *what; std::string file; std::function<void(setup_values &)> expect; } cases[] = {
        {"empty file", "", [](setup_values &) {}},
        {"unrecognised lines only", "; comment\r\nHello world\r\n  NoBuff\r\n", [](setup_values &) {}},
        {"nobuff in lower case", "nobuff\r\n", [](setup_values &v) { v.NoBuff = 1; }},
        {"NoBuffering", "NoBuffering\r\n", [](setup_values &v) { v.NoBuff = 1; }},
        {"flags", "NOBREAK\r\nDefer\r\nshowfiles\r\n", [](setup_values &v) { v.NoBREAK = v.DEFER = v.SHOWFILES = 1; }},
        {"NoBeeper", "NoBeeper\r\n", [](setup_values &v) { v.NoBeep = 1; }},
        {"NoBe is too short", "NoBe\r\n", [](setup_values &) {}},
        {"OutPath with a tab", "OutPath\tC:\\OUT\r\n", [](setup_values &) {}},
        {"OutPath with a blank", "outpath  D:\\ARC more\r\n", [](setup_values &v) { v.OutPath = "D:\\ARC"; }},
        {"SysOpOut gets its backslash", "SysOpOut C:\\OUT\r\n", [](setup_values &v) { v.SysOpOut = "C:\\OUT\\"; }},
        {"SysOpOut keeps a single one", "SysOpOut C:\\OUT\\\r\n", [](setup_values &v) { v.SysOpOut = "C:\\OUT\\"; }},
        {"SysOpOut without a value", "SysOpOut\r\n", [](setup_values &) {}},
        {"BBSID longer than 12", "BBSID ABCDEFGHIJKLMNOP\r\n", [](setup_values &v) { v.BBSID = "ABCDEFGHIJKL"; }},
        {"Point with a number", "Point 17\r\n", [](setup_values &v) { v.Point = 17; v.auto_points = 0; }},
        {"Point with no number", "Point\r\n", [](setup_values &v) { v.auto_points = 0; }},
        {"Point not a number", "Point x12\r\n", [](setup_values &v) { v.auto_points = 0; }},
        {"Limit -1", "Limit -1\r\n", [](setup_values &v) { v.Limit = -1; }},
        {"Limit not a number", "Limit many\r\n", [](setup_values &) {}},
        {"LockBaud", "LockBaud 1\r\n", [](setup_values &v) { v.LockBaud = 1; }},
        {"a setting given twice", "Limit 100\r\nLimit 200\r\nBBSID ONE\r\nBBSID TWO\r\n",
         [](setup_values &v) { v.Limit = 200; v.BBSID = "TWO"; }},
        {"the keyword word is skipped whole", "Limiter 300\r\nPoints 9\r\n",
         [](setup_values &v) { v.Limit = 300; v.Point = 9; v.auto_points = 0; }},
        {"a long line is read in parts of 79", std::string(79, 'x') + "NoBuff\r\n",
         [](setup_values &v) { v.NoBuff = 1; }},
        {"LF line ends and no last line end", "DEFER\nLimit 12", [](setup_values &v) { v.DEFER = 1; v.Limit = 12; }},
    };
    for (const auto &c : cases) {
        // read_setup_file leaves SysOpOut and BBSID alone when no line sets them, so without the
        // reset a value from the previous case would show up in this one.
        call_state_reset();
        write_file("TWKSETUP.CFG", c.file);
        read_setup_file();
        setup_values want;
        c.expect(want);
        EXPECT_EQ(values_of_call(), want) << c.what;
    }
}

// Without a file the numeric defaults are set again, while SysOpOut and
// BBSID keep what they held.
TEST_F(SetupFile, MissingFileGivesTheDefaults) {
    // Values other than the defaults, so that 995 and 0 below can only come from the read. No file
    // is written first: the test relies on its directory having no TWKSETUP.CFG.
    call.Limit = 5;
    call.LockBaud = 1;
    str_copy(call.SysOpOut, sizeof call.SysOpOut, "C:\\OUT\\");
    read_setup_file();
    EXPECT_EQ(call.Limit, 995);
    EXPECT_EQ(call.LockBaud, 0);
    EXPECT_STREQ(call.SysOpOut, "C:\\OUT\\");
}

// The QWK line: the keyword in any case, one blank, an id of 1 to 8
// letters, digits, "-" and "_" beginning with a letter, upper-cased.  A bad
// line is ignored, and however many there are the log gets one line.
TEST_F(SetupFile, QwkPacketId) {
    // logged is the exact number of log lines. "QW MYBBS" is not taken for a QWK line and stays
    // silent, whereas "QWKID MYBBS" matches on its first three letters, has no blank after them
    // and is logged as bad.
    struct { const char *what; std::string file; const char *id; int logged; } cases[] = {
        {"no QWK line", "QW MYBBS\r\n", "", 0},
        {"an id", "QWK MyBBS\r\n", "MYBBS", 0},
        {"keyword in lower case, trailing blanks", "qwk tarn-1_x  \r\n", "TARN-1_X", 0},
        {"eight characters", "Qwk ABCDEFGH\r\n", "ABCDEFGH", 0},
        {"nine characters", "QWK ABCDEFGHI\r\n", "", 1},
        {"beginning with a digit", "QWK 1BBS\r\n", "", 1},
        {"a character outside the set", "QWK MY.BBS\r\n", "", 1},
        {"two blanks", "QWK  MYBBS\r\n", "", 1},
        {"a tab", "QWK\tMYBBS\r\n", "", 1},
        {"no id", "QWK\r\n", "", 1},
        {"a second word", "QWK MYBBS OTHER\r\n", "", 1},
        {"keyword longer", "QWKID MYBBS\r\n", "", 1},
        {"the later line wins", "QWK FIRST\r\nQWK SECOND\r\n", "SECOND", 0},
        {"a bad line after a good one keeps it", "QWK FIRST\r\nQWK 9\r\n", "FIRST", 1},
        {"logged once for many", "QWK\r\nQWK 1\r\nQWK .\r\n", "", 1},
    };
    for (const auto &c : cases) {
        std::string log = read_and_log(c.file);
        EXPECT_STREQ(call.qwk_id, c.id) << c.what;
        EXPECT_EQ(count(log, "TWK QWK line ignored - no valid packet id"), c.logged) << c.what << "\n" << log;
        // The files in this table set nothing but the id, so the other settings must equal the
        // defaults.
        EXPECT_EQ(values_of_call(), setup_values{}) << c.what << ": no other setting moves";
    }
}

// The BlueWave line offers Blue Wave packets under the QWK id, which must
// have 2 to 8 characters for a Blue Wave reader; without such an id the
// line is ignored and logged once.
TEST_F(SetupFile, BlueWaveNeedsAQwkIdOfTwoOrMore) {
    const char no_id[] = "TWK BlueWave line ignored - no valid QWK packet id";
    const char short_id[] = "TWK BlueWave line ignored - a Blue Wave packet id needs 2 to 8 characters";
    // "bluewave" ahead of "QWK AB" is accepted, so the id cannot be judged when the BlueWave line
    // is met, only after the whole file. "QWK M" is a valid QWK id but one character short for
    // Blue Wave, hence short_id and not no_id.
    struct { const char *what; std::string file; uint16_t offered; const char *logged; } cases[] = {
        {"neither line", "NoBeep\r\n", 0, nullptr},
        {"with an id", "QWK MYBBS\r\nBlueWave\r\n", 1, nullptr},
        {"before the id, in any case", "bluewave\r\nQWK AB\r\n", 1, nullptr},
        {"without an id", "BlueWave\r\n", 0, no_id},
        {"with a bad id", "BlueWave\r\nQWK 1BBS\r\n", 0, no_id},
        {"with an id of one character", "QWK M\r\nBlueWave\r\n", 0, short_id},
        {"twice, logged once", "BlueWave\r\nBlueWave\r\n", 0, no_id},
        {"a shorter keyword", "BlueWav\r\nQWK MYBBS\r\n", 0, nullptr},
    };
    for (const auto &c : cases) {
        std::string log = read_and_log(c.file);
        EXPECT_EQ(call.BlueWave, c.offered) << c.what;
        // Counts the words both messages share, so logging the two together, or either one where
        // none is expected, fails.
        EXPECT_EQ(count(log, "BlueWave line ignored"), c.logged ? 1 : 0) << c.what << "\n" << log;
        // A null logged means no message is expected, and std::string::find must not be given a
        // null pointer.
        if (c.logged) {
            EXPECT_NE(log.find(c.logged), std::string::npos) << c.what << "\n" << log;
        }
    }
}

