// Blue Wave replies written in a real offline reader reach the Hudson base
// through the door.  JOHN SMITH, whose kind of mail packet is Blue Wave,
// downloads his packet with rz; MultiMail, in tmux at 80x25, writes a
// private reply in a local area, a reply in an echo area (public: the packet
// says so, and MultiMail does not ask) and a new letter; on his next call sz
// uploads the .NEW and the door posts the three, with tear and origin lines
// in the echo area; the same packet again posts nothing.
#include "tests/harness/base_check.h"
#include "tests/harness/call_harness.h"
#include "tests/harness/multimail.h"
#include "tests/harness/packet_check.h"
#include "tools/bbs_writer.h"
#include "tools/bluewave_reader.h"
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <sys/stat.h>

namespace {

const char start_text[] = "Start the transfer protocol on your end now...";

// From the start of a call to the protocol menu's "Z" (pack or upload).
void to_transfer(door_call &c, bool upload) {
    ASSERT_TRUE(to_mailbag_question(c)) << c.received;
    c.send(upload ? "Y" : "N");
    ASSERT_TRUE(c.expect("Enter the first character: ", 30000)) << c.unseen() << c.transcript();
    c.send("Z");
    ASSERT_TRUE(c.expect(start_text)) << c.unseen();
    ASSERT_TRUE(c.expect("\r\n\n"));
}

// An upload of `file` by sz: what the door says after it.  Nothing new is
// left to pack: the packet of his areas alone he quits.
std::string upload_call(bbs_fixture &fx, const std::string &file) {
    door_call c;
    call_options o = fx.options();
    o.dos_root = fx.dir;
    EXPECT_TRUE(c.start(o));
    to_transfer(c, true);
    EXPECT_EQ(c.run_peer({"sz", "-q", file}, "/", 60), 0) << c.transcript();
    size_t from = c.seen;
    EXPECT_TRUE(c.expect("your packet holds the list of groups only", 30000)) << c.unseen();
    EXPECT_TRUE(c.expect("Enter the first character: ", 30000)) << c.unseen();
    c.send("Q");
    EXPECT_EQ(c.wait_exit(), 2) << c.unseen();
    return c.received.substr(from);
}

// JOHN SMITH, of the Blue Wave kind with groups 1 and 2, downloads his
// packet with rz into dir: the archive's path.
std::string first_download(bbs_fixture &fx, const std::string &dir) {
    fx.bbs.setup_lines = std::vector<std::string>{"QWK TESTBBS", "BlueWave"};
    bbs_conf_record rec = packing_caller({1, 2});
    rec.kind = 2;
    fx.bbs.conf = std::vector<bbs_conf_record>{rec};
    fx.write();
    mkdir((fx.dir + "/TWK").c_str(), 0755);
    door_call c;
    call_options o = fx.options();
    o.dos_root = fx.dir;
    EXPECT_TRUE(c.start(o));
    to_transfer(c, false);
    EXPECT_EQ(c.run_peer({"rz", "-q", "-y"}, dir, 60), 0) << c.transcript();
    if (expect_update_question(c)) c.send("Y");
    EXPECT_EQ(c.wait_exit(), 1) << c.unseen();
    std::string archive = command_output("ls " + shell_quoted(dir));
    return dir + "/" + archive.substr(0, archive.find('\n'));
}

}  // namespace

TEST(BluewaveReplyE2E, MultiMailRepliesArePostedOnce) {
    bbs_fixture fx;
    fx.bbs.areas[1].tag.clear();            // Computers: a local area; Local Chat stays an echo
    multimail_temp john;
    std::string archive = first_download(fx, john.path);

    reader_screen r;
    ASSERT_TRUE(r.set_up("Typed in the reader.\nSecond typed line.\n")) << r.screen();
    ASSERT_TRUE(r.start(shell_quoted(archive)));
    ASSERT_TRUE(r.wait_for("Subscribed Areas")) << r.screen();
    // A private reply to Modems (Computers), a public one to Welcome (Local
    // Chat, an echo area), a new letter in Computers.
    ASSERT_TRUE(r.highlight("Computers")) << r.screen();
    r.keys("Enter");
    ASSERT_TRUE(r.wait_for("Modems")) << r.screen();
    r.keys("Enter");
    ASSERT_TRUE(r.wait_for("Text of \"Modems\".")) << r.screen();
    ASSERT_TRUE(r.write_reply(true)) << r.screen();
    r.keys("q");
    ASSERT_TRUE(r.wait_for("Msg#  From")) << r.screen();
    r.keys("q");
    ASSERT_TRUE(r.wait_for("Subscribed Areas")) << r.screen();
    ASSERT_TRUE(r.highlight("Local Chat", true)) << r.screen();
    r.keys("Enter");
    ASSERT_TRUE(r.wait_for("Welcome")) << r.screen();
    ASSERT_TRUE(r.highlight("Welcome")) << r.screen();
    r.keys("Enter");
    ASSERT_TRUE(r.wait_for("Text of \"Welcome\".")) << r.screen();
    ASSERT_TRUE(r.write_reply()) << r.screen();
    r.keys("q");
    ASSERT_TRUE(r.wait_for("Msg#  From")) << r.screen();
    r.keys("q");
    ASSERT_TRUE(r.wait_for("Subscribed Areas")) << r.screen();
    ASSERT_TRUE(r.highlight("Computers")) << r.screen();
    ASSERT_TRUE(r.write_letter("All", "A new topic")) << r.screen();
    ASSERT_TRUE(r.wait_for("Letters written by you")) << r.screen();
    r.keys("q");
    ASSERT_TRUE(r.wait_until([&] { return !r.running(); })) << r.screen();
    std::string packet = r.reply_packet();
    ASSERT_FALSE(packet.empty()) << command_output("ls -la " + r.reply_dir()) << r.screen();
    EXPECT_EQ(upper_copy(packet.substr(packet.rfind('/') + 1)), "TESTBBS.NEW");

    // His next call uploads it: the three posted under his name.
    std::string told = upload_call(fx, packet);
    EXPECT_NE(told.find("Replies posted: 3\r\n"), std::string::npos) << told;
    std::vector<bbs_header> h = bbs_read_headers(fx.dir);
    ASSERT_EQ(h.size(), 9u);
    const bbs_header &priv = h[6], &echo = h[7], &letter = h[8];
    EXPECT_EQ(priv.area, 2);
    EXPECT_EQ(priv.from, "JOHN SMITH");
    EXPECT_EQ(priv.to, "Bob Turner");
    EXPECT_EQ(priv.subject, "Re: Modems");
    EXPECT_EQ(priv.reply_to, 3);
    EXPECT_EQ(priv.attr, 0x40 | 0x08) << "local, private";
    std::string t = bbs_read_text(fx.dir, priv);
    EXPECT_NE(t.find("Typed in the reader.\rSecond typed line.\r"), std::string::npos) << t;
    EXPECT_EQ(t.find("--- "), std::string::npos) << "no tear line in a local area: " << t;
    EXPECT_EQ(echo.area, 1);
    EXPECT_EQ(echo.to, "Sam Sysop");
    EXPECT_EQ(echo.subject, "Re: Welcome");
    EXPECT_EQ(echo.reply_to, 1);
    EXPECT_EQ(echo.attr, 0x40 | 0x20) << "local, outgoing echomail";
    t = bbs_read_text(fx.dir, echo);
    EXPECT_NE(t.find("Typed in the reader.\r"), std::string::npos) << t;
    EXPECT_NE(t.find("\r--- Tarnwick "), std::string::npos) << t;
    EXPECT_NE(t.find("\r * Origin: Harness BBS "), std::string::npos) << t;
    EXPECT_EQ(letter.area, 2);
    EXPECT_EQ(letter.to, "All");
    EXPECT_EQ(letter.subject, "A new topic");
    EXPECT_EQ(letter.reply_to, 0);
    EXPECT_EQ(join_lines(bbs_base_faults(fx.dir)), "");
    EXPECT_NE(upper_copy(fx.read("SYSTEM.LOG")).find("TWK **REPLY** PACKET TESTBBS.NEW FROM JOHN SMITH IMPORTED"),
              std::string::npos)
        << fx.read("SYSTEM.LOG");

    // The same packet again: nothing is posted.
    told = upload_call(fx, packet);
    EXPECT_NE(told.find("Replies posted: 0\r\nReplies refused (posted already): 3\r\n"), std::string::npos) << told;
    EXPECT_EQ(bbs_read_headers(fx.dir).size(), 9u);
    EXPECT_EQ(join_lines(bbs_base_faults(fx.dir)), "");
}

namespace {

enum : uint16_t { IAF_SCANNING_BIT = 0x0001, IAF_PERSONAL_BIT = 0x1000 };     // .INF area flags

// The packet the caller received into dir, unpacked into u: its header,
// and its areas scanned (a .MIX record each) by echo tag with their flags.
std::map<std::string, uint16_t> scanned_areas(const std::string &dir, const unpacked &u, bw_inf *inf) {
    std::string archive = command_output("ls " + shell_quoted(dir));
    EXPECT_TRUE(unzip_into(dir + "/" + archive.substr(0, archive.find('\n')), u)) << archive;
    std::string error;
    std::vector<bw_mix> mix;
    EXPECT_TRUE(bw_decode_inf(u.read("TESTBBS.INF"), inf, &error)) << error;
    EXPECT_TRUE(bw_decode_mix(u.read("TESTBBS.MIX"), &mix, &error)) << error;
    std::map<std::string, uint16_t> areas;
    for (const bw_mix &m : mix)
        for (const bw_inf_area &a : inf->areas)
            if (a.number == m.number) areas[a.echotag] = a.flags & (IAF_SCANNING_BIT | IAF_PERSONAL_BIT);
    return areas;
}

}  // namespace

// The board's bulletin and new-files list come in his packet as reader
// files, offered after "View bulletins / new files?".  In MultiMail's area
// list he drops Computers and subscribes Hobbies; his next call uploads the
// .NEW with sz and packs right after: his saved groups and the packet he
// then receives hold the new set, and Hobbies' mail.  Garden, none of his
// groups, is in the packet for a letter to him alone: marked so, MultiMail
// hands it back as his own mail only, and it stays none of his groups.
TEST(BluewaveReplyE2E, MultiMailChangesHisAreasAndShowsTheBoardsFiles) {
    bbs_fixture fx;
    fx.bbs.areas.push_back({4, "Hobbies", "HOBBIES", "", 0, 0, {}, {}});
    fx.bbs.areas.push_back({5, "Garden", "GARDEN", "", 0, 0, {}, {}});
    bbs_message kites = fx.bbs.messages[0], tomatoes = fx.bbs.messages[0];
    kites.area = 4;
    kites.subject = "Kites";
    kites.text = "Flying kites on Sunday.\r";
    tomatoes.area = 5;
    tomatoes.to = "JOHN SMITH";
    tomatoes.subject = "Tomatoes";
    tomatoes.text = "Yours are ripe.\r";
    fx.bbs.messages.push_back(kites);
    fx.bbs.messages.push_back(tomatoes);
    board_files(fx.bbs, true, true);
    multimail_temp john, next;
    std::string archive = first_download(fx, john.path);
    bw_inf inf;
    {
        unpacked u;
        EXPECT_EQ(scanned_areas(john.path, u, &inf),
                  (std::map<std::string, uint16_t>{{"LOCAL_CHAT", IAF_SCANNING_BIT},
                                                   {"COMPUTERS", IAF_SCANNING_BIT},
                                                   {"GARDEN", IAF_SCANNING_BIT | IAF_PERSONAL_BIT}}));
        EXPECT_EQ(inf.reader_files, (std::vector<std::string>{"BULLETIN.TXT", "", "", "", ""}));
        EXPECT_EQ(inf.file_list_type, 1);
        EXPECT_EQ(inf.ctrl_flags, 0x0002) << "area changes taken, file requests not";
        EXPECT_EQ(u.read("BULLETIN.TXT"), *fx.bbs.kestral);
        EXPECT_NE(u.read("NEWFILES.TXT").find(board_new_file), std::string::npos);
    }

    reader_screen r;
    ASSERT_TRUE(r.set_up("Unused.\n")) << r.screen();
    ASSERT_TRUE(r.start(shell_quoted(archive)));
    ASSERT_TRUE(r.wait_for("View bulletins / new files?")) << r.screen();
    r.keys("Enter");
    ASSERT_TRUE(r.wait_for("Meetings on Fridays.")) << r.screen();
    EXPECT_TRUE(r.wait_for("View: BULLETIN.TXT")) << r.screen();
    r.keys("+");
    ASSERT_TRUE(r.wait_for(board_new_file)) << r.screen();
    EXPECT_TRUE(r.wait_for("View: NEWFILES.TXT")) << r.screen();
    r.keys("+");
    ASSERT_TRUE(r.wait_for("Subscribed Areas")) << r.screen();
    ASSERT_TRUE(r.show_list("All Areas")) << r.screen();
    ASSERT_TRUE(r.set_subscribed("Computers", false)) << r.screen();
    ASSERT_TRUE(r.set_subscribed("Hobbies", true)) << r.screen();
    ASSERT_TRUE(r.leave_packet()) << r.screen();
    std::string rep = r.reply_packet();
    ASSERT_FALSE(rep.empty()) << command_output("ls -la " + r.reply_dir());

    door_call c;
    call_options o = fx.options();
    o.dos_root = fx.dir;
    ASSERT_TRUE(c.start(o));
    to_transfer(c, true);
    ASSERT_EQ(c.run_peer({"sz", "-q", rep}, "/", 60), 0) << c.transcript();
    ASSERT_TRUE(c.expect("Replies posted: 0\r\n", 30000)) << c.unseen();
    ASSERT_TRUE(c.expect("Groups added: 1, dropped: 1\r\n", 10000)) << c.unseen();
    ASSERT_TRUE(c.expect("Enter the first character: ", 30000)) << c.unseen() << c.transcript();
    c.send("Z");
    ASSERT_TRUE(c.expect(start_text)) << c.unseen();
    ASSERT_TRUE(c.expect("\r\n\n"));
    ASSERT_EQ(c.run_peer({"rz", "-q", "-y"}, next.path, 60), 0) << c.transcript();
    if (expect_update_question(c)) c.send("Y");
    EXPECT_EQ(c.wait_exit(), 3) << c.unseen();

    EXPECT_EQ(saved_groups(fx, "JOHN SMITH"), (std::set<int>{1, 4}));
    EXPECT_NE(fx.read("SYSTEM.LOG").find("TWK **CONFIG** Groups from the reader: 1 added, 1 dropped"), std::string::npos)
        << fx.read("SYSTEM.LOG");
    unpacked u;
    EXPECT_EQ(scanned_areas(next.path, u, &inf),
              (std::map<std::string, uint16_t>{{"LOCAL_CHAT", IAF_SCANNING_BIT},
                                               {"HOBBIES", IAF_SCANNING_BIT},
                                               {"GARDEN", IAF_SCANNING_BIT | IAF_PERSONAL_BIT}}));
    std::vector<bw_fti> headers;
    std::string error;
    ASSERT_TRUE(bw_decode_fti(u.read("TESTBBS.FTI"), &headers, &error)) << error;
    std::set<std::string> subjects;
    for (const bw_fti &h : headers) subjects.insert(h.subject);
    EXPECT_EQ(subjects, (std::set<std::string>{"Kites", "Tomatoes"}));
    EXPECT_EQ(join_lines(bbs_base_faults(fx.dir)), "");
}
