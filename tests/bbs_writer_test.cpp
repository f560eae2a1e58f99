// The host-BBS writer against the BBS's record layouts: offsets checked with
// literal numbers (not the writer's own constants), the reader's round trip,
// the description language and mkbbs on the bundled sample.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>
#include "tools/bbs_writer.h"

namespace {

// Each test gets a new temporary directory that is removed afterwards, so no test sees another's
// files. The ASSERT inside write() leaves only that helper when it fails; the test itself carries
// on.
class BbsWriter : public ::testing::Test {
protected:
    void SetUp() override { dir = bbs_make_temp_dir("bbswriter"); ASSERT_FALSE(dir.empty()); }
    void TearDown() override { bbs_remove_dir(dir); }
    void write(const bbs_description &d) {
        std::string error;
        ASSERT_TRUE(write_bbs(d, dir, &error)) << error;
    }
    std::string file(const std::string &name) {
        std::string bytes;
        EXPECT_TRUE(bbs_read_file(dir + "/" + name, &bytes)) << name;
        return bytes;
    }
    // Words are stored low byte first: bytes 34h 12h give 1234h. The casts to uint8_t stop a byte
    // such as FFh from being widened as -1 where char is signed, and at() throws on a file that is
    // too short instead of reading past its end.
    static unsigned word(const std::string &b, size_t at) {
        return uint8_t(b.at(at)) | uint8_t(b.at(at + 1)) << 8;
    }
    static unsigned byte(const std::string &b, size_t at) { return uint8_t(b.at(at)); }
    std::string dir;
};

// The values are chosen to show mistakes: 1234h and 0102h reveal swapped bytes, node -2 must be
// stored as FFFEh, and 300 characters do not fit one text block.
bbs_message sample_message() {
    bbs_message m;
    m.number = 0x1234;
    m.area = 7;
    m.from = "Alice Walker";
    m.to = "JOHN SMITH";
    m.subject = "Re: Lunch";
    m.date = "03-17-90";
    m.time = "21:05";
    m.is_private = true;
    m.received = true;
    m.reply_to = 0x0102;
    m.times_read = 3;
    m.net = 250;
    m.node = -2;
    m.zone = 2;
    m.text = std::string(300, 'a');
    return m;
}

TEST_F(BbsWriter, HeaderFieldsAtTheirOffsets) {
    bbs_description d;
    bbs_message first;
    first.text = std::string(10, 'z');              // one block before the sample
    d.messages = {first, sample_message()};
    write(d);
    std::string h = file("MSGHDR.BBS");
    ASSERT_EQ(h.size(), 2u * 187);
    // Drops the first message's header, so the offsets below count from the start of the second
    // record.
    h = h.substr(187);
    EXPECT_EQ(word(h, 0), 0x1234u);
    EXPECT_EQ(word(h, 2), 0x0102u);
    EXPECT_EQ(word(h, 6), 3u);
    // The 10 characters of the first message fill part of block 0 and messages do not share a
    // block, so this text begins at block 1.
    EXPECT_EQ(word(h, 8), 1u);                      // first block
    EXPECT_EQ(word(h, 10), 2u);                     // 300 bytes: two blocks
    EXPECT_EQ(word(h, 16), 250u);
    EXPECT_EQ(word(h, 18), 0xFFFEu);
    EXPECT_EQ(byte(h, 21), 2u);
    EXPECT_EQ(byte(h, 24), 0x08u | 0x10u);          // private + received
    EXPECT_EQ(byte(h, 26), 7u);
    // Strings are stored as a length byte followed by the characters. The literal is split because
    // a hex escape takes in each hex digit that follows: "\x0521" would be read as one escape.
    EXPECT_EQ(h.substr(27, 6), std::string("\x05" "21:05"));
    EXPECT_EQ(h.substr(33, 9), std::string("\x08" "03-17-90"));
    EXPECT_EQ(h.substr(42, 11), std::string("\x0a" "JOHN SMITH"));
    EXPECT_EQ(h.substr(78, 13), std::string("\x0c" "Alice Walker"));
    EXPECT_EQ(h.substr(114, 10), std::string("\x09" "Re: Lunch"));
    // The subject takes its length byte at 114 and nine characters to 123, so 124 is the first
    // unused byte and must be zero, not leftover memory.
    EXPECT_EQ(byte(h, 124), 0u);
}

// A text block has 256 bytes: a length byte and up to 255 characters. The 300 characters of the
// first message become 255 and 45 in blocks 0 and 1, so the second message starts at block 2, byte
// 512, with its characters from 513.
TEST_F(BbsWriter, TextBlocksAndToIndex) {
    bbs_description d;
    bbs_message a = sample_message(), b;
    a.number = 0;
    b.to = "All";
    b.text = "\x01MSGID: 1:100/1 1\rHello\x8dthere\r";
    d.messages = {a, b};
    write(d);
    std::string t = file("MSGTXT.BBS");
    ASSERT_EQ(t.size(), 3u * 256);
    EXPECT_EQ(byte(t, 0), 255u);
    EXPECT_EQ(byte(t, 256), 45u);
    EXPECT_EQ(byte(t, 512), b.text.size());
    EXPECT_EQ(t.substr(513, b.text.size()), b.text);
    std::vector<bbs_header> h = bbs_read_headers(dir);
    ASSERT_EQ(h.size(), 2u);
    EXPECT_EQ(h[0].number, 1);                      // 0 numbers from 1
    EXPECT_EQ(h[1].number, 2);
    EXPECT_EQ(h[1].first_block, 2);
    EXPECT_EQ(bbs_read_text(dir, h[0]), std::string(300, 'a'));
    std::string x = file("MSGTOIDX.BBS");
    ASSERT_EQ(x.size(), 2u * 36);
    EXPECT_EQ(x.substr(0, 11), std::string("\x0a" "JOHN SMITH"));
    EXPECT_EQ(x.substr(36, 4), std::string("\x03" "All"));
    // An index entry is as wide as the name field in the header, 36 bytes. "All" uses four of
    // them, 36 to 39 of the file, and the other 32 are zero.
    EXPECT_EQ(x.substr(40, 32), std::string(32, '\0'));
}

// A description can ask for damaged files, which the reader's tests need: a value set here goes to
// disk as it stands, in place of the one the writer would work out from the text and the names.
TEST_F(BbsWriter, BadInputKnobs) {
    bbs_description d;
    bbs_message m;
    m.to_length_byte = 200;
    m.first_block = 9000;
    m.block_count = 7;
    m.index_name = "SOMEONE ELSE";
    m.area = 0;
    d.messages = {m, bbs_message(), bbs_message()};
    d.messages[2].number = 1;                       // numbers that do not increase
    d.msghdr_cut = 100;
    d.toidx_records = 1;
    write(d);
    std::string h = file("MSGHDR.BBS");
    // Three headers make 561 bytes and the cut takes 100 from the end, so 461 remain and the third
    // record is incomplete. The fields checked below belong to the first record and are untouched.
    ASSERT_EQ(h.size(), 3u * 187 - 100);
    EXPECT_EQ(byte(h, 42), 200u);
    EXPECT_EQ(word(h, 8), 9000u);
    EXPECT_EQ(word(h, 10), 7u);
    EXPECT_EQ(byte(h, 26), 0u);
    std::vector<std::string> idx = bbs_read_index(dir);
    // One index entry for three messages: toidx_records limits the index independently of the
    // headers. The name in it is index_name and not the addressee of the message.
    ASSERT_EQ(idx.size(), 1u);
    EXPECT_EQ(bbs_index_name(idx[0]), "SOMEONE ELSE");
}

TEST_F(BbsWriter, ConfigAndAreasBbs) {
    bbs_description d;
    d.zone = 2; d.net = 250; d.node_number = 17; d.netmail_area = 5;
    bbs_area a;
    a.number = 3; a.name = "Local Chat"; a.tag = "LOCAL_CHAT";
    a.level1 = 10; a.level2 = 50;
    a.flags1 = {0x81, 0, 0, 4}; a.flags2 = {0x02, 0, 0, 0};
    bbs_area b;
    b.number = 12; b.tag = "SOME_VERY_LONG_ECHO_TAG";
    bbs_area c;
    c.number = 200; c.name = std::string(25, 'N'); c.areas_line = "; comment";
    d.areas = {a, b, c};
    write(d);
    std::string cfg = file("CONFIG.BBS");
    // The 200 area records of 39 bytes start at 1911 and end exactly at the end of the file: 1911
    // + 7800 = 9711.
    ASSERT_EQ(cfg.size(), 9711u);
    EXPECT_EQ(word(cfg, 598), 2u);
    EXPECT_EQ(word(cfg, 600), 250u);
    EXPECT_EQ(word(cfg, 602), 17u);
    EXPECT_EQ(word(cfg, 624), 5u);
    EXPECT_EQ(byte(cfg, 805), 1u);
    // Area 3 is the third record, so two records are skipped: 1911 + 78 = 1989.
    size_t r = 1911 + 39 * 2;
    EXPECT_EQ(cfg.substr(r, 11), std::string("\x0a" "Local Chat"));
    EXPECT_EQ(word(cfg, r + 21), 10u);
    // The length of 4 must be given, because the flags contain zero bytes and a plain literal
    // would end at the first of them.
    EXPECT_EQ(cfg.substr(r + 23, 4), std::string("\x81\0\0\x04", 4));
    EXPECT_EQ(word(cfg, r + 27), 50u);
    EXPECT_EQ(byte(cfg, r + 29), 2u);
    EXPECT_EQ(byte(cfg, 1911 + 39 * 11), 0u);       // area 12: tag only
    EXPECT_EQ(byte(cfg, 1911 + 39 * 199), 20u);     // name cut to its 20 characters
    // Area 200 has an areas_line, which is written word for word instead of a number and a tag;
    // that is how a test gets comments or odd lines into the file.
    EXPECT_EQ(file("AREAS.BBS"), "3 LOCAL_CHAT\r\n12 SOME_VERY_LONG_ECHO_TAG\r\n; comment\r\n");
    d.lastread_switch = false;
    // config_size ends the file after 700 bytes, long before the area records, for tests of a
    // short CONFIG.BBS.
    d.config_size = 700;
    write(d);
    cfg = file("CONFIG.BBS");
    EXPECT_EQ(cfg.size(), 700u);
}

TEST_F(BbsWriter, DorinfoLines) {
    bbs_description d;
    d.bbs_name = "Night Owl";
    d.caller.port = 2;
    d.caller.baud = 38400;
    d.caller.level = 20;
    d.caller.minutes = 45;
    write(d);
    EXPECT_EQ(file("DORINFO1.DEF"),
              "Night Owl\r\nSysop\r\nPerson\r\nCOM2\r\n38400 BAUD,N,8,1\r\n0\r\n"
              "JOHN\r\nSMITH\r\nSpringfield\r\n1\r\n20\r\n45\r\n");
    struct { int lines; bool crlf; std::map<int, std::string> text; const char *tail; } cases[] = {
        {12, false, {}, "20\r\n45"},
        {11, true, {}, "1\r\n20\r\n"},
        {13, true, {{5, "0"}, {10, "2"}}, "2\r\n20\r\n45\r\n-1\r\n"},
    };
    for (const auto &c : cases) {
        d.node = '3';
        d.dorinfo.lines = c.lines;
        d.dorinfo.final_crlf = c.crlf;
        d.dorinfo.line_text = c.text;
        write(d);
        std::string f = file("DORINFO3.DEF");
        EXPECT_EQ(f.substr(f.size() - strlen(c.tail)), c.tail) << c.lines;
        if (c.text.count(5)) {
            EXPECT_NE(f.find("\r\n0\r\n0\r\nJOHN"), std::string::npos);
        }
    }
    // Node 1 uses EXITINFO.BBS, as the other tests show; another node puts its digit in place of
    // the last letter, which keeps the name at eight characters.
    EXPECT_EQ(bbs_exitinfo_name('3'), "EXITINF3.BBS");
}

TEST_F(BbsWriter, UsersLastreadAndExitinfo) {
    bbs_description d;
    d.users.resize(3);
    d.users[2].name = "JOHN SMITH";
    d.users[2].flags = {1, 2, 3, 0x80};
    d.users[2].highest_read = 777;
    d.users[2].last_read[0] = 11;
    d.users[2].last_read[199] = 22;
    d.caller.user_record = 2;
    d.caller.previous_call = "12-31-89";
    d.caller.exit_last_read = 555;
    write(d);
    std::string u = file("USERS.BBS");
    ASSERT_EQ(u.size(), 3u * 158);
    // User records are 158 bytes and counted from 0, so user 2 starts at 316, with the flags at
    // 120 and the highest-read word at 130 within the record.
    EXPECT_EQ(u.substr(2 * 158 + 120, 4), std::string("\x01\x02\x03\x80"));
    EXPECT_EQ(word(u, 2 * 158 + 130), 777u);
    std::string l = file("LASTREAD.BBS");
    ASSERT_EQ(l.size(), 3u * 400);
    // A last-read record is 200 words, 400 bytes. User 2 starts at 800 and the word for index 199
    // is the last one, at 800 + 398.
    EXPECT_EQ(word(l, 800), 11u);
    EXPECT_EQ(word(l, 800 + 398), 22u);
    std::string e = file("EXITINFO.BBS");
    ASSERT_EQ(e.size(), 453u);
    EXPECT_EQ(word(e, 445), 2u);
    EXPECT_EQ(e.substr(351, 9), std::string("\x08" "12-31-89"));
    // EXITINFO.BBS carries a copy of the caller's user record from byte 241, so its highest-read
    // word is at 241 + 130 = 371. The word at 447 lies outside that copy and is set separately by
    // exit_last_read.
    EXPECT_EQ(word(e, 371), 777u);
    EXPECT_EQ(word(e, 447), 555u);
    // the reader side
    EXPECT_EQ(bbs_read_user_highest(dir, 2), 777);
    EXPECT_EQ(bbs_read_lastread(dir, 2)[199], 22);
    EXPECT_EQ(bbs_read_lastread(dir, 9)[0], 0);    // beyond the end reads 0
    bbs_exit_words w = bbs_read_exit_words(dir);
    EXPECT_EQ(w.highest_read, 777);
    EXPECT_EQ(w.last_read, 555);
    // Both settings shorten files: one last-read record leaves 400 bytes, too few to reach user 2,
    // and the exit information stops at 300, in the middle of the copied user record.
    d.lastread_records = 1;
    d.exitinfo_size = 300;
    write(d);
    EXPECT_EQ(file("LASTREAD.BBS").size(), 400u);
    EXPECT_EQ(file("EXITINFO.BBS").size(), 300u);
}

TEST_F(BbsWriter, HeaderRoundTrip) {
    bbs_description d;
    d.messages = {sample_message()};
    d.messages[0].deleted = true;
    write(d);
    std::vector<bbs_header> h = bbs_read_headers(dir);
    ASSERT_EQ(h.size(), 1u);
    const bbs_message m = sample_message();
    EXPECT_EQ(h[0].number, m.number);
    EXPECT_EQ(h[0].reply_to, m.reply_to);
    EXPECT_EQ(h[0].times_read, m.times_read);
    EXPECT_EQ(h[0].net, m.net);
    EXPECT_EQ(h[0].node, m.node);
    EXPECT_EQ(h[0].zone, m.zone);
    // 19h is private (08h) and received (10h) as in the header test, plus 01h for the deleted mark
    // set above.
    EXPECT_EQ(h[0].attr, 0x19);
    EXPECT_EQ(h[0].area, 7);
    EXPECT_EQ(h[0].time, m.time);
    EXPECT_EQ(h[0].date, m.date);
    EXPECT_EQ(h[0].to, m.to);
    EXPECT_EQ(h[0].from, m.from);
    EXPECT_EQ(h[0].subject, m.subject);
    // a length byte beyond its field is clamped by the reader
    std::string raw = bbs_encode_header(m, 0, 0);
    raw[42] = char(200);
    EXPECT_EQ(bbs_decode_header(reinterpret_cast<const uint8_t *>(raw.data())).to.size(), 35u);
}

// The records are given out of order and in small letters to show that the writer puts the names
// in capitals and sorts them: ANN APPLE comes first although she was added second. A record of
// zeros and one of FFh bytes enclose them, so two callers make four records.
TEST_F(BbsWriter, CallerFileSortedWithSentinels) {
    bbs_description d;
    bbs_conf_record a, b;
    a.name = "zed zulu";
    b.name = "ANN APPLE";
    b.areas = {0, 11, 12, 199};
    b.packer = 2;
    b.protocol = 3;
    b.point = 7;
    b.read_total = 0x01020304;
    d.conf = std::vector<bbs_conf_record>{a, b};
    write(d);
    std::string c = file("TWK_CONF.SYS");
    ASSERT_EQ(c.size(), 4u * 76);
    EXPECT_EQ(c.substr(0, 76), std::string(76, '\0'));
    EXPECT_EQ(c.substr(3 * 76), std::string(76, '\xFF'));
    std::string r = c.substr(76, 76);
    EXPECT_EQ(r.substr(0, 10), std::string("ANN APPLE\0", 10));
    // The total is a 32-bit value stored low half first, so the word at 40 is 0304h out of
    // 01020304h.
    EXPECT_EQ(word(r, 40), 0x0304u);
    // Areas are counted from 0 here and four marker bits come before them, so area n is bit (n +
    // 4) % 16 of word (n + 4) / 16. Area 11 is bit 15 of word 0 and area 12 is bit 0 of word 1.
    EXPECT_EQ(word(r, 44), 0x000Fu | 1u << 4 | 1u << 15);   // marker, areas 0 and 11
    EXPECT_EQ(word(r, 46), 1u);                             // area 12
    // Area 199 gives 203, which is word 12, bit 11. The four bits left above it in that word hold
    // the packer (bits 12 and 13) and the protocol (bits 14 and 15).
    EXPECT_EQ(word(r, 44 + 24), 1u << 11 | 2u << 12 | 3u << 14);
    EXPECT_EQ(word(r, 74), 7u);
    EXPECT_EQ(c.substr(2 * 76, 8), "ZED ZULU");
}

TEST_F(BbsWriter, FileAreasAndSysopFiles) {
    bbs_description d;
    bbs_file_area a;
    a.directory = "FILES\\NEW\\";
    a.level = 10;
    a.name = "New_Uploads";
    bbs_file f1, f2, f3;
    f1.name = "FOO.TXT"; f1.listed_name = "FOO      TXT"; f1.date = "12-31-89"; f1.size = 1234;
    f2.name = "GONE.ZIP"; f2.on_disk = false;
    f3.name = "HIDDEN.ZIP"; f3.listed = false;
    a.files = {f1, f2, f3};
    a.raw_lines = {" a continuation line"};
    d.file_areas = {a};
    d.setup_lines = std::vector<std::string>{"Limit 50", "NoBeep"};
    d.kestral = "Bulletin\r\n\x1a";
    d.zip_only = true;
    d.ra_file = "BBS.RA";
    d.system_log.reset();
    write(d);
    EXPECT_EQ(file("FLSEARCH.TWK"), "FILES\\NEW\\ 10 New_Uploads\r\n");
    // The raw lines come before the files. A listed_name is used as it stands, while an ordinary
    // name is filled with blanks to 12 characters and followed by one more before the description.
    EXPECT_EQ(file("FILES/NEW/FILES.BBS"),
              " a continuation line\r\nFOO      TXT An uploaded file\r\n"
              "GONE.ZIP     An uploaded file\r\n");
    struct stat st;
    ASSERT_EQ(stat((dir + "/FILES/NEW/FOO.TXT").c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 1234);
    // struct tm counts years from 1900 and months from 0, so 12-31-89 must read back as 89, 11 and
    // 31. The file date is taken as local time, hence localtime_r.
    struct tm t;
    localtime_r(&st.st_mtime, &t);
    EXPECT_EQ(t.tm_year, 89);
    EXPECT_EQ(t.tm_mon, 11);
    EXPECT_EQ(t.tm_mday, 31);
    EXPECT_NE(stat((dir + "/FILES/NEW/GONE.ZIP").c_str(), &st), 0);
    EXPECT_EQ(stat((dir + "/FILES/NEW/HIDDEN.ZIP").c_str(), &st), 0);
    EXPECT_EQ(file("TWKSETUP.CFG"), "Limit 50\r\nNoBeep\r\n");
    EXPECT_EQ(file("KESTRAL.BBS"), "Bulletin\r\n\x1a");
    EXPECT_EQ(file("ZIP_ONLY.VLT"), "");
    EXPECT_EQ(file("BBS.RA"), "");
    EXPECT_NE(stat((dir + "/SYSTEM.LOG").c_str(), &st), 0);
    EXPECT_NE(stat((dir + "/XORIGIN.VLT").c_str(), &st), 0);
}

// Files are left out by name through omit, while the drop file has its own present switch. The
// last two checks show that the rest is still written.
TEST_F(BbsWriter, OmittedFilesAreNotWritten) {
    bbs_description d;
    d.omit = {"LASTREAD.BBS", "MSGTOIDX.BBS"};
    d.dorinfo.present = false;
    write(d);
    struct stat st;
    EXPECT_NE(stat((dir + "/LASTREAD.BBS").c_str(), &st), 0);
    EXPECT_NE(stat((dir + "/MSGTOIDX.BBS").c_str(), &st), 0);
    EXPECT_NE(stat((dir + "/DORINFO1.DEF").c_str(), &st), 0);
    EXPECT_EQ(stat((dir + "/MSGHDR.BBS").c_str(), &st), 0);
    EXPECT_EQ(stat((dir + "/SYSTEM.LOG").c_str(), &st), 0);
}

TEST_F(BbsWriter, GeneratedMessagesAreSeededAndAddressed) {
    bbs_generate_options o;
    o.count = 500;
    o.first_area = 2;
    o.last_area = 4;
    o.to_caller = 37;
    bbs_description a, b;
    bbs_generate_messages(a, o);
    // The same options must give the same texts in both descriptions, so that a test failing on
    // generated messages can be repeated.
    bbs_generate_messages(b, o);
    ASSERT_EQ(a.messages.size(), 500u);
    int to_caller = 0, soft_returns = 0;
    for (size_t i = 0; i < a.messages.size(); i++) {
        const bbs_message &m = a.messages[i];
        EXPECT_EQ(m.text, b.messages[i].text);
        EXPECT_GE(m.area, 2);
        EXPECT_LE(m.area, 4);
        EXPECT_GE(m.text.size(), 200u);
        EXPECT_EQ(m.text.back(), '\r');
        to_caller += m.to == "JOHN SMITH";
        // A soft return follows the blank of a wrapped line, as an editor
        // writes it: a reader that drops it must not run two words together.
        for (size_t at = m.text.find('\x8d'); at != std::string::npos; at = m.text.find('\x8d', at + 1)) {
            soft_returns++;
            // This has to stay an ASSERT, because the next line looks at the character before the
            // soft return. Looking one past it is fine, as the text was just seen to end in a
            // carriage return and not in a soft one.
            ASSERT_GT(at, 0u);
            EXPECT_EQ(m.text[at - 1], ' ') << "message " << i << ": " << m.text.substr(0, at + 1);
            EXPECT_NE(m.text[at + 1], '\r');
        }
    }
    EXPECT_EQ(to_caller, 37);
    EXPECT_GT(soft_returns, 100);
}

// Order matters in a description: an upload belongs to the filearea before it, and generated mail
// is addressed to the caller already named.
TEST(BbsDescription, ParsesStatements) {
    const char *text =
        "# comment\n"
        "bbs name=\"Night Owl\" node=2\n"
        "system zone=2 net=250 node=17 netmail=5 lastread=off\n"
        "area 1 \"Local Chat\" tag=LOCAL_CHAT level=10 flags1=81,0,0,4\n"
        "caller first=MARY last=JONES baud=0 record=1 previous=12-31-89\n"
        "user 1 name=\"MARY JONES\" highest=5 lastread=all:3,1:9\n"
        "message area=1 from=Sysop to=\"MARY JONES\" subject=\"Hi\" text=\"a\\rb\\x8dc\\r\" private\n"
        "generate messages=10 areas=1-1 to-caller=4\n"
        "dorinfo lines=11 crlf=off line5=\"0\"\n"
        "setup \"Limit 50\"\n"
        "systemlog off\n"
        "filearea dir=FILES level=5 name=Uploads\n"
        "upload name=A.ZIP date=03-01-90 size=10 desc=\"A file\"\n"
        "conf areas=1,2 packer=2 protocol=3\n";
    bbs_description d;
    std::string error;
    ASSERT_TRUE(bbs_parse_description(text, &d, &error)) << error;
    EXPECT_EQ(d.bbs_name, "Night Owl");
    // Two different nodes: the one in the bbs statement is a character used in file names, the one
    // in the system statement is the number in the network address.
    EXPECT_EQ(d.node, '2');
    EXPECT_EQ(d.node_number, 17);
    EXPECT_FALSE(d.lastread_switch);
    ASSERT_EQ(d.areas.size(), 1u);
    EXPECT_EQ(d.areas[0].name, "Local Chat");
    EXPECT_EQ(d.areas[0].flags1[0], 0x81);
    EXPECT_EQ(d.caller.baud, 0);
    // The entries of lastread apply from left to right: all:3 fills each area and 1:9 then
    // replaces area 1, which is index 0.
    EXPECT_EQ(d.users[1].last_read[0], 9);
    EXPECT_EQ(d.users[1].last_read[1], 3);
    ASSERT_EQ(d.messages.size(), 11u);
    // An \x escape in a description takes exactly two digits, so the c after 8d is text. C++ would
    // take it as a third digit, which is why the literal here is split.
    EXPECT_EQ(d.messages[0].text, "a\rb\x8d" "c\r");
    EXPECT_TRUE(d.messages[0].is_private);
    int to_mary = 0;
    for (const bbs_message &m : d.messages) to_mary += m.to == "MARY JONES";
    // Four of the ten generated messages go to the caller, and the one written out by hand makes
    // five.
    EXPECT_EQ(to_mary, 5);
    EXPECT_EQ(d.dorinfo.lines, 11);
    EXPECT_FALSE(d.dorinfo.final_crlf);
    EXPECT_EQ(d.dorinfo.line_text[5], "0");
    ASSERT_TRUE(d.setup_lines);
    EXPECT_EQ((*d.setup_lines)[0], "Limit 50");
    EXPECT_FALSE(d.system_log);
    ASSERT_EQ(d.file_areas.size(), 1u);
    EXPECT_EQ(d.file_areas[0].files[0].size, 10u);
    ASSERT_TRUE(d.conf);
    // The conf statement gave no name, so the record took the caller's.
    EXPECT_EQ((*d.conf)[0].name, "MARY JONES");
}

TEST(BbsDescription, ErrorsNameTheLine) {
    struct { const char *text; const char *error; } cases[] = {
        {"bbs name=x\nfrobnicate 1\n", "line 2: unknown statement frobnicate"},
        {"area 1 \"Chat\" colour=red\n", "line 1: unknown key colour for area"},
        {"message text=\"open\n", "line 1: unterminated quote"},
        {"caller baud=fast\n", "line 1: bad number for baud: fast"},
        {"area 0 Zero\n", "line 1: area number must be 1 to 200"},
        {"upload name=A.ZIP\n", "line 1: upload before any filearea"},
        {"user 70000 name=X\n", "line 1: user record must be 0 to 65535"},
        {"generate messages=99999999\n", "line 1: messages must be 0 to 65535"},
        {"generate areas=3-1\n", "line 1: generate needs areas=A-B within 1-200"},
    };
    for (const auto &c : cases) {
        bbs_description d;
        std::string error;
        EXPECT_FALSE(bbs_parse_description(c.text, &d, &error)) << c.text;
        EXPECT_EQ(error, c.error);
    }
}

// The sample the main-job command writes: it parses, and mkbbs writes it.
TEST_F(BbsWriter, SampleDescription) {
    std::string text, error;
    ASSERT_TRUE(bbs_read_file(TWK_SOURCE_DIR "/scripts/sample-bbs.txt", &text));
    bbs_description d;
    ASSERT_TRUE(bbs_parse_description(text, &d, &error)) << error;
    EXPECT_GE(d.messages.size(), 200u);
    EXPECT_EQ(d.caller.baud, 0);
    EXPECT_EQ(d.caller.user_record, 1);
    EXPECT_TRUE(d.kestral);
    EXPECT_FALSE(d.file_areas.empty());
    // The program itself is run, not just the library under it, so it has to be built before this
    // test; the stat below says so in plain words if it is not.
    std::string mkbbs = TWK_BIN_DIR "/mkbbs";
    struct stat st;
    ASSERT_EQ(stat(mkbbs.c_str(), &st), 0) << "mkbbs not built: " << mkbbs;
    std::string cmd = mkbbs + " " TWK_SOURCE_DIR "/scripts/sample-bbs.txt " + dir + " >/dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    std::vector<bbs_header> h = bbs_read_headers(dir);
    // The headers on disk are counted against the description parsed in this process, so both ways
    // of reading the sample must agree, generated messages included.
    ASSERT_EQ(h.size(), d.messages.size());
    EXPECT_EQ(bbs_read_index(dir).size(), h.size());
    EXPECT_EQ(file("CONFIG.BBS").size(), 9711u);
    int to_caller = 0;
    for (const bbs_header &x : h) to_caller += x.to == bbs_caller_name(d);
    EXPECT_GT(to_caller, 0);
}

// mkbbs --caller: another caller on a BBS already written.  Only the drop
// file and the exit information change; the exit information copies the
// caller's USERS.BBS record as the door left it; the name comes from that
// record unless given.  A record USERS.BBS lacks and a bad key change
// nothing.
TEST_F(BbsWriter, MkbbsCallerChangesOnlyTheCallFiles) {
    const std::string desc = dir + "/bbs.txt", bbs = dir + "/bbs", out = dir + "/out.txt";
    std::ofstream(desc) << "bbs name=\"Night Owl\"\n"
                           "area 1 \"Chat\" tag=CHAT\n"
                           "user 0 name=\"Sam Sysop\"\n"
                           "user 1 name=\"JOHN SMITH\" highest=3\n"
                           "user 2 name=\"Mary Ann Jones\" highest=4 lastcall=02-01-90\n"
                           "caller first=JOHN last=SMITH baud=0 record=1\n"
                           "generate messages=20 areas=1-1 to-caller=5\n";
    std::string mkbbs = TWK_BIN_DIR "/mkbbs";
    ASSERT_EQ(std::system((mkbbs + " " + desc + " " + bbs + " >/dev/null").c_str()), 0);
    // What the door would have left: a pointer in USERS.BBS, a log line.
    std::string users;
    ASSERT_TRUE(bbs_read_file(bbs + "/USERS.BBS", &users));
    // Puts 42 in the low byte of user 2's highest-read word, which was 4. The description still
    // says 4, so the value found later tells which of the two was copied.
    users[2 * 158 + 130] = 42;
    std::ofstream(bbs + "/USERS.BBS", std::ios::binary) << users;
    std::ofstream(bbs + "/SYSTEM.LOG", std::ios::binary) << "a line of the door\r\n";
    // Reads the files that no --caller run may touch. The drop file and the exit information are
    // absent from the list because they are the ones meant to change.
    auto snapshot = [&] {
        std::map<std::string, std::string> files;
        for (const char *name : {"MSGHDR.BBS", "MSGTXT.BBS", "MSGTOIDX.BBS", "MSGIDX.BBS", "MSGINFO.BBS",
                                 "USERS.BBS", "LASTREAD.BBS", "CONFIG.BBS", "AREAS.BBS", "SYSTEM.LOG"})
            EXPECT_TRUE(bbs_read_file(bbs + "/" + name, &files[name])) << name;
        return files;
    };
    const std::map<std::string, std::string> before = snapshot();
    auto run = [&](const std::string &keys) {
        return std::system((mkbbs + " --caller " + desc + " " + bbs + " " + keys + " >" + out + " 2>&1").c_str());
    };
    auto output = [&] { std::string t; bbs_read_file(out, &t); return t; };
    std::string dorinfo, exitinfo;
    ASSERT_TRUE(bbs_read_file(bbs + "/DORINFO1.DEF", &dorinfo));
    ASSERT_TRUE(bbs_read_file(bbs + "/EXITINFO.BBS", &exitinfo));

    // Three ways to be refused: a record past the end of USERS.BBS, a key the caller statement
    // does not have, and an argument without an equals sign. After each, both call files must be
    // unchanged to the byte, so the checks have to come before the first write.
    struct bad { const char *keys, *error; } refused[] = {
        {"record=9", "USERS.BBS has no user record 9"},
        {"bogus=1", "mkbbs: caller: unknown key bogus for caller"},
        {"baud", "mkbbs: expected KEY=VALUE, not baud"},
    };
    for (const bad &b : refused) {
        EXPECT_NE(run(b.keys), 0) << b.keys;
        EXPECT_NE(output().find(b.error), std::string::npos) << output();
        std::string now;
        ASSERT_TRUE(bbs_read_file(bbs + "/DORINFO1.DEF", &now));
        EXPECT_EQ(now, dorinfo) << b.keys;
        ASSERT_TRUE(bbs_read_file(bbs + "/EXITINFO.BBS", &now));
        EXPECT_EQ(now, exitinfo) << b.keys;
    }

    // The command passes through the shell, which needs quotes around a value with a blank; the
    // inner escaped quotes arrive as part of the city, New "York".
    ASSERT_EQ(run("record=2 baud=9600 \"city=New \\\"York\\\"\" previous=03-04-90"), 0) << output();
    EXPECT_EQ(output(), "mkbbs: caller Mary Ann Jones (user record 2, baud 9600) written to " + bbs +
                            ": DORINFO1.DEF, EXITINFO.BBS\n");
    EXPECT_EQ(snapshot(), before);
    ASSERT_TRUE(bbs_read_file(bbs + "/DORINFO1.DEF", &dorinfo));
    // The name in the user record is split at its first blank, so "Mary Ann Jones" becomes Mary
    // and Ann Jones. Level 100 and 60 minutes were given nowhere and are the defaults.
    EXPECT_EQ(dorinfo, "Night Owl\r\nSysop\r\nPerson\r\nCOM1\r\n9600 BAUD,N,8,1\r\n0\r\nMary\r\nAnn Jones\r\n"
                       "New \"York\"\r\n1\r\n100\r\n60\r\n");
    ASSERT_TRUE(bbs_read_file(bbs + "/EXITINFO.BBS", &exitinfo));
    ASSERT_EQ(exitinfo.size(), 453u);
    EXPECT_EQ(word(exitinfo, 445), 2u);                        // the record number
    EXPECT_EQ(word(exitinfo, 371), 42u);                       // the record as the door left it
    EXPECT_EQ(exitinfo.substr(241, 15), std::string("\x0eMary Ann Jones"));
    // The description gives this user a last call of 02-01-90; the date on the command line takes
    // precedence over it.
    EXPECT_EQ(exitinfo.substr(351, 9), std::string("\x08" "03-04-90"));  // the previous call given

    // Each run starts again from the description. The names given here replace the JOHN SMITH of
    // record 1, and with no baud given the 9600 of the previous run is gone.
    ASSERT_EQ(run("first=ANN last=OTHER record=1"), 0) << output();
    ASSERT_TRUE(bbs_read_file(bbs + "/DORINFO1.DEF", &dorinfo));
    EXPECT_NE(dorinfo.find("\r\nANN\r\nOTHER\r\n"), std::string::npos) << dorinfo;
    EXPECT_NE(dorinfo.find("\r\n0 BAUD,N,8,1\r\n"), std::string::npos) << dorinfo;   // the description's again
}

}  // namespace
