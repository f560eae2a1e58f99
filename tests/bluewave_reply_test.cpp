// The import of Blue Wave reply packets into the Hudson base, in process
// with the real UNPACK stand-in and archivers: the packets are written as a
// reader writes them (tools/bluewave_reader.h, apart from the door's
// bluewave/ code).  What posted replies look like, every refusal in a table
// (each leaves the five base files as they were), the .UPL before the
// older files, and UNPACK's several members.
#include "tests/reply_import_fixture.h"
#include "tests/harness/base_check.h"
#include "tests/harness/call_harness.h"
#include "tests/harness/rep_packet.h"
#include "tools/bluewave_reader.h"
#include "bluewave/bluewave.h"
#include "bundle/bundle.h"
#include "comm/comm.h"
#include "offline/reply.h"
#include <regex>
#include <cstdlib>
#include <sys/stat.h>

namespace {

using files = std::vector<std::pair<std::string, std::string>>;

bw_upl_reply reply(const std::string &tag, const std::string &file, const std::string &to = "Alice Walker",
                   const std::string &subject = "Re: Hello") {
    bw_upl_reply r;
    r.from = "John Smith";
    r.to = to;
    r.subject = subject;
    r.echotag = tag;
    r.filename = file;
    return r;
}

// The text of a reply as MultiMail writes it: CR LF lines and a last line
// of one blank without a line end.
std::string text(const std::string &lines) { return lines + " "; }

// A reply's text as the base gets it: CR, CR LF or LF line ends make one
// CR; a hidden line (01h first) goes however it was hidden, also behind a
// NUL or a soft return that would otherwise leave a control line of the
// caller's making (a second INTL, a MSGID) in the posted message; the
// blanks and line ends after the last line go, and the text must fit.
TEST(BluewaveReplyText, HiddenLinesGoAndLinesEndInCr) {
    struct row { std::string in; const char *out; uint32_t cap; } rows[] = {
        {"a\r\n\x01PID: x\r\nb\r\n \r\n ", "a\rb\r", 100},
        {std::string("a\r\0\x01INTL 9:9/9 2:250/7\rb", 25), "a\rb\r", 100},
        {"a\r\n\x8D\x01" "FMPT 3\r\nb", "a\rb\r", 100},
        {std::string("\0\x01MSGID: 1:2/3 4\rb\r", 20), "b\r", 100},
        {"a\n\x01X\nb\n", "a\rb\r", 100},
        {std::string("a\r\0\nb", 6), "a\rb\r", 100},
        {"a\r\r\nb\n\nc", "a\r\rb\r\rc\r", 100},
        {"a\x01" "b", "a\x01" "b\r", 100},
        {"12345\r\n", "12345\r", 6},
        {"123456", nullptr, 6},
    };
    for (const row &r : rows) {
        uint8_t out[128];
        int32_t n = bw_text_to_hudson(reinterpret_cast<const uint8_t *>(r.in.data()), uint32_t(r.in.size()), out, r.cap);
        if (!r.out) {
            EXPECT_EQ(n, -1) << r.in;
        } else {
            ASSERT_GE(n, 0) << r.in;
            EXPECT_EQ(std::string(reinterpret_cast<char *>(out), size_t(n)), r.out) << r.in;
        }
    }
}

// The QWK import's base and caller (tests/reply_import_fixture.h), with
// Blue Wave offered and packets of several members.
class BluewaveReply : public ReplyImport {
protected:
    void start() {
        ReplyImport::start();
        call.BlueWave = 1;
    }
    // The packet lands in \TWK under `name` and is imported as after an
    // upload that added just it.
    void upload(const std::string &name, const files &members, const std::string &kind = "zip") {
        twk_listing before = {};
        list_twk(&before);
        ASSERT_TRUE(rep_archive(dir + "/TWK/" + name, kind, members));
        import_now(&before);
        free_twk_listing(&before);
    }
    // A file sent as it is, no archive around it.
    void upload_bare(const std::string &name, const std::string &bytes) {
        twk_listing before = {};
        list_twk(&before);
        write_file("TWK/" + name, bytes);
        import_now(&before);
        free_twk_listing(&before);
    }
    std::string base_files() {
        std::string all;
        for (const char *f : {"MSGHDR.BBS", "MSGTXT.BBS", "MSGTOIDX.BBS", "MSGIDX.BBS", "MSGINFO.BBS"})
            all += read_file(f) + "|";
        return all;
    }
};

// A private reply in a local area, an echo reply (tear and origin lines
// added, as MultiMail writes none) and a new letter: posted under the
// caller's name whatever the record says, the area by its tag in any case,
// hidden lines dropped, CR LF lines made Hudson's; an inactive record
// skipped.  The packet is claimed, and its replies guarded.
TEST_F(BluewaveReply, RepliesArePostedUnderTheCallersName) {
    start();
    bw_upl_reply priv = reply("general", "00000.MSG"), echo = reply("ECHO_ONE", "00001.MSG", "All", "Echo hello"),
                 letter = reply("GENERAL", "00002.MSG", "", ""), gone = reply("GENERAL", "00003.MSG");
    priv.msg_attr = BW_UPL_PRIVATE | BW_UPL_REPLY;
    priv.reply_to = 3;                          // message 3 is in area 1: kept
    priv.from = "Somebody Else";
    echo.msg_attr = BW_UPL_REPLY;
    echo.reply_to = 1;                          // message 1 is in area 1: dropped
    echo.net_dest = "REPLY: 2:250/7 1a2b3c4d";
    gone.msg_attr = BW_UPL_INACTIVE;
    upload("nightowl.new", {{"NIGHTOWL.UPL", bw_encode_upl("JOHN SMITH", "", {priv, echo, letter, gone})},
                            {"00000.MSG", text("Hello Alice,\r\n\x01PID: Reader\r\n\r\nSee you.\r\n")},
                            {"00001.MSG", text("Hello echo.\r\n")},
                            {"00002.MSG", text("A new letter.\r\nTwo lines.\r\n")},
                            {"00003.MSG", text("Not to be posted.\r\n")}});
    EXPECT_EQ(join_lines(bbs_base_faults(dir)), "");
    std::vector<bbs_header> h = posted();
    ASSERT_EQ(h.size(), 3u) << fossil.sent;
    EXPECT_EQ(h[0].area, 1);
    EXPECT_EQ(h[0].from, "JOHN SMITH");
    EXPECT_EQ(h[0].to, "Alice Walker");
    EXPECT_EQ(h[0].subject, "Re: Hello");
    EXPECT_EQ(h[0].reply_to, 3);
    EXPECT_EQ(h[0].attr, 0x40 | 0x08);
    EXPECT_EQ(bbs_read_text(dir, h[0]), "Hello Alice,\r\rSee you.\r");
    EXPECT_EQ(h[1].area, 2);
    EXPECT_EQ(h[1].attr, 0x40 | 0x20);
    EXPECT_EQ(h[1].reply_to, 0);
    std::string t = bbs_read_text(dir, h[1]);
    EXPECT_EQ(t.substr(0, 15), "\x01MSGID: 2:250/7") << t;
    EXPECT_NE(t.find("\r\x01REPLY: 2:250/7 1a2b3c4d\rHello echo.\r"), std::string::npos) << "the reader's REPLY id: " << t;
    EXPECT_NE(t.find("\r--- Tarnwick "), std::string::npos) << t;
    EXPECT_NE(t.find("\r * Origin: Night Owl BBS (2:250/7)\r"), std::string::npos) << t;
    EXPECT_EQ(h[2].to, "All");
    EXPECT_EQ(h[2].subject, "");
    EXPECT_EQ(bbs_read_text(dir, h[2]), "A new letter.\rTwo lines.\r");
    EXPECT_NE(fossil.sent.find("Replies posted: 3\r\n"), std::string::npos) << fossil.sent;
    EXPECT_TRUE(file_exists("TWK/NIGHTOWL.I00"));
    EXPECT_EQ(read_file("TWK_REPL.SYS").size(), 3u * 16);
    EXPECT_FALSE(file_exists("TWKREP1")) << "the scratch directory goes";

    // The same packet again, under another name: nothing twice.
    upload("AGAIN.NEW", {{"NIGHTOWL.UPL", bw_encode_upl("JOHN SMITH", "", {priv, echo, letter})},
                         {"00000.MSG", text("Hello Alice,\r\n\x01PID: Reader\r\n\r\nSee you.\r\n")},
                         {"00001.MSG", text("Hello echo.\r\n")},
                         {"00002.MSG", text("A new letter.\r\nTwo lines.\r\n")}});
    EXPECT_EQ(posted().size(), 3u);
    EXPECT_NE(fossil.sent.find("Replies refused (posted already): 3\r\n"), std::string::npos) << fossil.sent;
}

// The .UPL is read whenever it is there: a reader that also wrote the older
// files is imported once.  Without it, the .UPI's replies and the .NET's
// netmail (refused, as all netmail from a packet).
TEST_F(BluewaveReply, UplBeforeTheOlderFiles) {
    start();
    bw_upl_reply r = reply("GENERAL", "00000.MSG"), net = reply("NETMAIL", "00001.MSG", "Dan Netter", "Hi");
    net.dest_zone = 1;
    net.dest_net = 100;
    net.dest_node = 7;
    upload("NIGHTOWL.NEW", {{"NIGHTOWL.UPL", bw_encode_upl("John Smith", "", {r})},
                            {"NIGHTOWL.UPI", bw_encode_upi({r})},
                            {"00000.MSG", text("Once.\r\n")}});
    EXPECT_EQ(posted().size(), 1u) << fossil.sent;
    upload("OLDER.NEW", {{"NIGHTOWL.UPI", bw_encode_upi({reply("general", "A.TXT", "Bob Turner")})},
                         {"NIGHTOWL.NET", bw_encode_net({net})},
                         {"A.TXT", text("From an older reader.\r\n")},
                         {"00001.MSG", text("Netmail.\r\n")}});
    std::vector<bbs_header> h = posted();
    ASSERT_EQ(h.size(), 2u) << fossil.sent;
    EXPECT_EQ(h[1].to, "Bob Turner");
    EXPECT_EQ(bbs_read_text(dir, h[1]), "From an older reader.\r");
    EXPECT_NE(fossil.sent.find("Replies refused (netmail cannot be sent from a reply packet): 1\r\n"),
              std::string::npos) << fossil.sent;
}

// A reader whose header and records are longer than the fields (a later
// level's): each record is found by the lengths the header gives, the
// extra bytes skipped.  Two replies may share one text.
TEST_F(BluewaveReply, RecordsAtTheHeadersLengths) {
    start();
    upload("NIGHTOWL.NEW", {{"NIGHTOWL.UPL", bw_encode_upl("JOHN SMITH", "", {reply("GENERAL", "A.MSG", "All", "One"),
                                                                              reply("ECHO_ONE", "A.MSG", "Bob", "Two")},
                                                         300, 400)},
                            {"A.MSG", text("Shared.\r\n")}});
    std::vector<bbs_header> h = posted();
    ASSERT_EQ(h.size(), 2u) << fossil.sent;
    EXPECT_EQ(h[0].area, 1);
    EXPECT_EQ(h[0].subject, "One");
    EXPECT_EQ(bbs_read_text(dir, h[0]), "Shared.\r");
    EXPECT_EQ(h[1].area, 2);
    EXPECT_EQ(h[1].to, "Bob");
    EXPECT_EQ(h[1].subject, "Two");
}

// With the Netmail setting a Blue Wave netmail goes to the address its
// record gives (zone 0: the board's), as a QWK reader's does; one without
// an address is refused.
TEST_F(BluewaveReply, NetmailToTheRecordsAddress) {
    d.areas[3].tag = "NETMAIL";     // AREAS.BBS lists the netmail area: still no echomail lines
    start();
    call.Netmail = 1;
    bw_upl_reply net = reply("NETMAIL", "00000.MSG", "Dan Netter", "Hello over the net"), none = net;
    net.msg_attr = BW_UPL_NETMAIL;
    net.dest_net = 100;
    net.dest_node = 7;
    none.msg_attr = BW_UPL_NETMAIL;
    none.filename = "00001.MSG";
    upload("NIGHTOWL.NEW", {{"NIGHTOWL.UPL", bw_encode_upl("JOHN SMITH", "", {net, none})},
                            {"00000.MSG", text("Netmail text.\r\n")},
                            {"00001.MSG", text("Nowhere.\r\n")}});
    std::vector<bbs_header> h = posted();
    ASSERT_EQ(h.size(), 1u) << fossil.sent;
    EXPECT_EQ(h[0].area, 4);
    EXPECT_EQ(h[0].to, "Dan Netter");
    EXPECT_EQ(h[0].attr, 0x40 | 0x08 | 0x04 | 0x02);
    EXPECT_TRUE(std::regex_match(bbs_read_text(dir, h[0]),
                                 std::regex("\x01MSGID: 2:250/7 [0-9a-f]{8}\r\x01INTL 2:100/7 2:250/7\rNetmail text.\r")))
        << bbs_read_text(dir, h[0]);
    EXPECT_NE(fossil.sent.find("Replies refused (netmail without an address"), std::string::npos) << fossil.sent;
}

// Each refusal: what the caller is told, and the five base files stay as
// they were.  Whole packets: another caller's login name, a missing text,
// records that do not hold together; single replies: an unknown tag, an
// area he may not write in, private mail in an echo area.
struct bw_refusal {
    const char *what;
    files members;
    const char *told;
};

std::vector<bw_refusal> bw_refusals() {
    bw_upl_reply ok = reply("GENERAL", "00000.MSG");
    bw_upl_reply unknown = ok, sysops = ok, readonly = ok, priv_echo = ok, pathed = ok, no_file = ok, netmail = ok;
    unknown.echotag = "NO_SUCH_AREA";
    sysops.echotag = "SYSOPS_ONLY";             // level 200: not his
    readonly.echotag = "GROUP3";                // the packet's name of an area he may not read
    priv_echo.echotag = "ECHO_ONE";
    priv_echo.msg_attr = BW_UPL_PRIVATE;
    pathed.filename = "..\\00000.MSG";
    no_file.filename = "";
    netmail.msg_attr = BW_UPL_NETMAIL;
    const std::string good_text = text("Refused.\r\n");
    const std::string upl = bw_encode_upl("JOHN SMITH", "", {ok});
    std::string cut = upl;
    cut.resize(cut.size() - 10);
    auto packet = [&](const std::string &upl_bytes) { return files{{"NIGHTOWL.UPL", upl_bytes}, {"00000.MSG", good_text}}; };
    return {
        {"another caller's login name", packet(bw_encode_upl("ALICE WALKER", "", {ok})),
         "Reply packet NIGHTOWL.NEW refused: another caller's packet (its login name is not yours)\r\n"},
        {"a text file missing", files{{"NIGHTOWL.UPL", upl}},
         "Reply packet NIGHTOWL.NEW refused: damaged (a reply's text file is missing)\r\n"},
        {"a text file under a path", files{{"NIGHTOWL.UPL", upl}, {"SUB/00000.MSG", good_text}},
         "Reply packet NIGHTOWL.NEW refused: member name with a path\r\n"},
        {"a record cut short", packet(cut), "Reply packet NIGHTOWL.NEW refused: damaged\r\n"},
        {"records shorter than their fields", packet(bw_encode_upl("JOHN SMITH", "", {ok}, 256, 200)),
         "Reply packet NIGHTOWL.NEW refused: damaged\r\n"},
        {"a header shorter than its fields", packet(bw_encode_upl("JOHN SMITH", "", {ok}, 100, 320)),
         "Reply packet NIGHTOWL.NEW refused: damaged\r\n"},
        {"a text file name with a path", packet(bw_encode_upl("JOHN SMITH", "", {ok, pathed})),
         "Reply packet NIGHTOWL.NEW refused: damaged\r\n"},
        {"no text file name", packet(bw_encode_upl("JOHN SMITH", "", {no_file})),
         "Reply packet NIGHTOWL.NEW refused: damaged\r\n"},
        {"an unknown tag", packet(bw_encode_upl("JOHN SMITH", "", {unknown})),
         "Replies refused (no such group, or not open to you): 1\r\n"},
        {"an area above his level", packet(bw_encode_upl("JOHN SMITH", "", {sysops, readonly})),
         "Replies refused (no such group, or not open to you): 2\r\n"},
        {"netmail", packet(bw_encode_upl("JOHN SMITH", "", {netmail})),
         "Replies refused (netmail cannot be sent from a reply packet): 1\r\n"},
        {"private in an echo area", packet(bw_encode_upl("JOHN SMITH", "", {priv_echo})),
         "Replies refused (private, in a group of public mail only): 1\r\n"},
    };
}

TEST_F(BluewaveReply, RefusalsLeaveTheBaseAsItWas) {
    start();
    std::string before = base_files();
    for (const bw_refusal &r : bw_refusals()) {
        SCOPED_TRACE(r.what);
        upload("NIGHTOWL.NEW", r.members);
        EXPECT_NE(fossil.sent.find(r.told), std::string::npos) << fossil.sent;
        EXPECT_EQ(base_files(), before);
        // A packet refused whole stays as it came; one read is claimed.
        std::system(("rm -f '" + dir + "/TWK/'*").c_str());
    }
    EXPECT_FALSE(file_exists("TWKREP1"));
}

// A .NEW that holds no Blue Wave packet of this board is told, not left in
// silence: another board's, or one without the lists; so is one of the
// lists sent alone, without the archive it belongs in (as QWK's ID.MSG
// is).  A zip of something else under another name, or a file of
// another name sent alone, is none of the import's business.
TEST_F(BluewaveReply, OtherNewFilesAreTold) {
    start();
    const std::string other = bw_encode_upl("JOHN SMITH", "", {reply("GENERAL", "00000.MSG")});
    struct { const char *name; files members; const char *told; bool bare; } cases[] = {
        {"OTHERBBS.NEW", {{"OTHERBBS.UPL", other}, {"00000.MSG", "Hi.\r\n"}},
         "Reply packet OTHERBBS.NEW refused: a reply packet for another board (OTHERBBS), not this one\r\n", false},
        {"NIGHTOWL.NEW", {{"00000.MSG", "Hi.\r\n"}}, "Reply packet NIGHTOWL.NEW refused: no NIGHTOWL.UPL in it\r\n", false},
        {"STUFF.ZIP", {{"README.TXT", "Hi.\r\n"}}, nullptr, false},
        {"nightowl.upl", {{"", other}},
         "Reply packet nightowl.upl refused: not packed: NIGHTOWL.UPL alone, where an archive holding it belongs\r\n", true},
        {"NIGHTOWL.NET", {{"", bw_encode_net({reply("NETMAIL", "00000.MSG")})}},
         "Reply packet NIGHTOWL.NET refused: not packed: NIGHTOWL.NET alone, where an archive holding it belongs\r\n",
         true},
        {"NIGHTOWL.OLC", {{"", "[Global Mail Host Configuration]\r\nAreaChanges=TRUE\r\n"}},
         "Reply packet NIGHTOWL.OLC refused: not packed: NIGHTOWL.OLC alone, where an archive holding it belongs\r\n",
         true},
        {"OTHERBBS.UPL", {{"", other}}, nullptr, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.bare) upload_bare(c.name, c.members[0].second);
        else upload(c.name, c.members);
        if (c.told) {
            EXPECT_NE(fossil.sent.find(c.told), std::string::npos) << fossil.sent;
        } else {
            EXPECT_EQ(fossil.sent.find("refused"), std::string::npos) << fossil.sent;
        }
        EXPECT_TRUE(file_exists(std::string("TWK/") + c.name)) << "left as it came";
        std::system(("rm -f '" + dir + "/TWK/'*").c_str());
    }
    EXPECT_EQ(posted().size(), 0u);
}

// Nothing but the members asked for is ever written, in any archive kind:
// a packet with other members (one in a directory) posts its replies, and
// none of the others turns up anywhere.
TEST_F(BluewaveReply, OnlyTheNamedMembersAreTakenOut) {
    start();
    for (const char *kind : {"zip", "arc", "lzh"}) {
        SCOPED_TRACE(kind);
        bw_upl_reply r = reply("GENERAL", "00000.MSG", "Alice Walker", std::string("Kind ") + kind);
        files m = {{"NIGHTOWL.UPL", bw_encode_upl("JOHN SMITH", "", {r})},
                   {"00000.MSG", text(std::string("Packed with ") + kind + ".\r\n")},
                   {"NIGHTOWL.OLC", "[Global Mail Host Configuration]\r\n"},
                   {"EVIL.TXT", "not for the disk"}};
        if (std::string(kind) != "arc") m.push_back({"SUB/ESCAPE.TXT", "nor this"});
        size_t before = posted().size();
        upload("NIGHTOWL.NEW", m, kind);
        EXPECT_EQ(posted().size(), before + 1) << fossil.sent;
        std::string found =
            command_output("find '" + dir + "' -iname 'evil.txt' -o -iname 'escape.txt' -o -iname '*.olc' -o -iname '*.msg'");
        EXPECT_EQ(found, "");
        std::system(("rm -f '" + dir + "/TWK/'*").c_str());
    }
}

// UNPACK's several members: every one or none; the limit counts them all.
TEST_F(BluewaveReply, UnpackGivesEveryMemberOrNone) {
    start();
    ASSERT_TRUE(rep_archive(dir + "/TWK/P.ZIP", "zip", {{"A.MSG", "aaa"}, {"B.MSG", "bb"}, {"C.MSG", std::string(600, 'c')}}));
    const char *two[] = {"a.msg", "B.MSG"};
    uint8_t *data[3] = {};
    uint32_t sizes[3] = {};
    const char *why = "unset";
    ASSERT_TRUE(unpack_members("P.ZIP", two, 2, data, sizes, &why));
    EXPECT_EQ(why, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(data[0]), sizes[0]), "aaa");
    EXPECT_EQ(std::string(reinterpret_cast<char *>(data[1]), sizes[1]), "bb");
    free(data[0]);
    free(data[1]);
    const char *missing[] = {"A.MSG", "D.MSG", "B.MSG"};
    EXPECT_FALSE(unpack_members("P.ZIP", missing, 3, data, sizes, &why));
    EXPECT_EQ(why, nullptr) << "a missing member is no refusal of the archive";
    EXPECT_EQ(data[0], nullptr);
    EXPECT_EQ(command_output("ls -A '" + dir + "' | grep -ci 'twkrep\\|\\.msg'"), "0\n") << "nothing kept";
    // The limit is for all members together: a small one given to UNPACK
    // itself refuses what only fits one by one.
    mkdir((dir + "/OUT").c_str(), 0755);
    std::string cmd = "UNPACK TWK/P.ZIP A.MSG OUT 602 C.MSG 2>/dev/null; echo $?; ls OUT";
    EXPECT_EQ(command_output(cmd), "3\n");
    cmd = "UNPACK TWK/P.ZIP A.MSG OUT 603 C.MSG; echo $?; ls OUT";
    EXPECT_EQ(command_output(cmd), "0\nA.MSG\nC.MSG\n");
}

}  // namespace
