// The new-files scan in-process over file areas laid down by the host-BBS
// writer (files dated with utime): the since-date, the level check, the
// FILES.BBS reading rules, the ring of latest files and every text.
#include "tests/harness/unit.h"
#include "tools/bbs_writer.h"
#include "bundle/bundle.h"
#include "common/call_state.h"
#include "msgbase/exitinfo.h"
#include <cstdio>
#include <cstring>
#include <string>

namespace {

bbs_file listed(const std::string &name, const std::string &date, const std::string &desc = "An uploaded file") {
    bbs_file f;
    f.name = name;
    f.date = date;
    f.description = desc;
    return f;
}

bbs_file_area area(const std::string &dirname, uint16_t level, const std::string &name,
                   std::vector<bbs_file> files) {
    bbs_file_area a;
    a.directory = dirname;
    a.level = level;
    a.name = name;
    a.files = std::move(files);
    return a;
}

class NewFiles : public DoorTest {
protected:
    bbs_description bbs;
    std::string summary;

    void SetUp() override {
        DoorTest::SetUp();
        call.current_port = 0;
        call.caller_baud = 9600;
        call.security_level = 100;
    }
    // Runs the scan for a caller last on at `since`; `summary` gets what it
    // wrote, as the file holds it (CR LF line ends).
    void scan(const char *since) {
        std::string error;
        ASSERT_TRUE(bbs_write_file_areas(bbs, dir, &error)) << error;
        memcpy(call.exitinfo + EI_LAST_CALL_DATE, since, EI_LAST_CALL_DATE_LEN);
        call.summary_file = ds_open("SUMMARY1.VLT", "wt");
        ASSERT_NE(call.summary_file, nullptr);
        new_files_scan();
        ds_closep(&call.summary_file);
        summary = read_file("SUMMARY1.VLT");
    }
    bool sent_has(const std::string &t) { return fossil.sent.find(t) != std::string::npos; }
    bool summary_has(const std::string &t) { return summary.find(t) != std::string::npos; }
};

const char search_head[] = "\r\nSearching for New Uploads Since %s in Eligible Download Areas...\r\n"
                           "           -=> hit <F6> to view in VLT <=-\r\n\n";

std::string head_for(const char *date) {
    char b[256];
    snprintf(b, sizeof b, search_head, date);
    return b;
}

// 12-31-89: a file of 1 January 1990 is new, one of 31 December 1989 too
// (same day), one of the 30th is not; SHOWFILES sends the new lines.
TEST_F(NewFiles, SinceDateEdges) {
    bbs.file_areas = {area("FILES\\UPLOADS\\", 100, "New_Uploads",
                           {listed("NEWYEAR.ZIP", "01-01-90"), listed("LASTDAY.ZIP", "12-31-89"),
                            listed("DAYBEFOR.ZIP", "12-30-89")})};
    call.SHOWFILES = 1;
    scan("12-31-89");
    const char newyear[] = "NEWYEAR.ZIP     100  1-01-90 An uploaded file\n";
    const char lastday[] = "LASTDAY.ZIP     100 12-31-89 An uploaded file\n";
    EXPECT_EQ(fossil.sent, head_for("12/31/1989") + "Searching File Area \"New Uploads\"\r\n" + newyear + "\r" +
                               lastday + "\r");
    EXPECT_EQ(summary, "\r\n\r\nNew Files Uploaded since you logged on 12/31/1989\r\n"
                       "\r\n\r-=> New Uploads in File Area \"New Uploads\":\r\n\r"
                       "NEWYEAR.ZIP     100  1-01-90 An uploaded file\r\n"
                       "LASTDAY.ZIP     100 12-31-89 An uploaded file\r\n");
}

// A year of 80 is 2080: nothing is new, so the latest files are listed.
TEST_F(NewFiles, YearEightyMeansTwoThousandEighty) {
    bbs.file_areas = {area("UP", 0, "Up", {listed("ONE.ZIP", "06-01-24"), listed("TWO.ZIP", "06-02-24")})};
    call.SHOWFILES = 1;
    scan("01-01-80");
    EXPECT_TRUE(sent_has("Since 1/1/2080 in"));
    EXPECT_TRUE(sent_has("\"Up\"\r\n  ***None Found*** Latest Files are:\r\nONE.ZIP         100  6-01-24 An uploaded "
                         "file\n\rTWO.ZIP"));
    EXPECT_TRUE(summary_has("\"Up\":\r\n\r      -=> No New Uploads Found <=- Latest Files are:\r\n\rONE.ZIP "));
}

// Levels: equal is searched, one above skipped without a word; with only
// areas above the caller's level both "Sorry!" texts come.
TEST_F(NewFiles, LevelCheck) {
    bbs.file_areas = {area("A", 100, "Equal", {listed("A.ZIP", "01-01-95")}),
                      area("B", 101, "Above", {listed("B.ZIP", "01-01-95")})};
    scan("01-01-90");
    EXPECT_TRUE(sent_has("\"Equal\""));
    EXPECT_FALSE(sent_has("Above"));
    EXPECT_FALSE(summary_has("Above"));
    EXPECT_FALSE(sent_has("Sorry!"));

    call.security_level = 99;
    fossil.sent.clear();
    scan("01-01-90");
    EXPECT_FALSE(sent_has("Searching File Area"));
    EXPECT_TRUE(sent_has("\nSorry!  No eligible file area sub-directories were found.\n\n\r"));
    EXPECT_TRUE(summary_has("logged on 1/1/1990\r\nSorry!  No eligible file download sub-directories were found.\r\n\r\n"));
}

// Seven files found, none new: slots 0..4 hold the 6th, 7th, 3rd, 4th and
// 5th file, printed in slot order.
TEST_F(NewFiles, RingOfTheLatestFive) {
    std::vector<bbs_file> files;
    for (int i = 1; i <= 7; i++) {
        char name[16];
        snprintf(name, sizeof name, "FILE%d.ZIP", i);
        files.push_back(listed(name, "01-01-90"));
    }
    bbs.file_areas = {area("R", 0, "Ring", files)};
    scan("01-01-99");
    size_t at = summary.find("Latest Files are:");
    ASSERT_NE(at, std::string::npos);
    std::string order;
    for (size_t p = at; (p = summary.find("FILE", p)) != std::string::npos; p += 4) order += summary[p + 4];
    EXPECT_EQ(order, "67345");
}

// SHOWFILES off: a dot for every tenth file found, then a line end.
TEST_F(NewFiles, DotsWithoutShowFiles) {
    std::vector<bbs_file> files;
    for (int i = 0; i < 25; i++) {
        char name[16];
        snprintf(name, sizeof name, "F%d.ZIP", i);
        files.push_back(listed(name, "01-01-95"));
    }
    bbs.file_areas = {area("D", 0, "Dots", files)};
    scan("01-01-90");
    EXPECT_EQ(fossil.sent, head_for("1/1/1990") + "Searching File Area \"Dots\"..\r\n");
}

// FILES.BBS reading: long lines cut at 60 with a line feed, the name rule
// for an extension in columns 10-12, skipped lines, missing files.
TEST_F(NewFiles, FilesBbsLines) {
    bbs_file_area a = area("L", 0, "Lines", {});
    std::string desc70 = std::string(70 - 13, 'd');
    desc70.replace(0, 10, "0123456789");
    a.files = {listed("LONG.ZIP", "01-01-95", desc70), listed("GONE.ZIP", "01-01-95")};
    a.files[1].on_disk = false;
    bbs_file spaced = listed("FOO.TXT", "01-01-95", "Extension in columns 10-12");
    spaced.listed_name = "FOO      TXT";
    a.files.push_back(spaced);
    a.files.push_back(listed("README", "01-01-95", "No extension"));     // looked up as "README."
    a.raw_lines = {" indented continuation line", "ab", "NOFILE.ZIP  has a description"};
    bbs.file_areas = {a};
    scan("01-01-90");
    // Characters 14 to 60 of the 70, then a line feed.
    EXPECT_TRUE(summary_has("LONG.ZIP        100  1-01-95 " + desc70.substr(0, 47) + "\r\n")) << summary;
    EXPECT_TRUE(summary_has("FOO.TXT         100  1-01-95 Extension in columns 10-12\r\n"));
    EXPECT_TRUE(summary_has("README.         100  1-01-95 No extension\r\n")) << summary;
    EXPECT_FALSE(summary_has("GONE"));
    EXPECT_FALSE(summary_has("NOFILE"));
    EXPECT_FALSE(summary_has("indented"));
}

// A FILES.BBS that cannot be opened: the area's header lines only, and no
// line end for it; without FLSEARCH.TWK nothing at all.
TEST_F(NewFiles, MissingFiles) {
    bbs.file_areas = {area("NONE", 0, "No_List", {})};
    bbs.file_areas[0].has_files_bbs = false;
    scan("01-01-90");
    EXPECT_EQ(fossil.sent, head_for("1/1/1990") + "Searching File Area \"No List\"");
    EXPECT_TRUE(summary_has("-=> New Uploads in File Area \"No List\":\r\n\r"));

    bbs.flsearch = false;
    std::remove((dir + "/FLSEARCH.TWK").c_str());
    fossil.sent.clear();
    scan("01-01-90");
    EXPECT_EQ(fossil.sent, "");
    EXPECT_EQ(summary, "");
}

}  // namespace
