// The Blue Wave packet of a caller whose kind of mail packet is Blue Wave
// (TWKSETUP.CFG with a QWK id and BlueWave): a whole call packs it (DEFER
// leaves the archive on disk), the archive is unpacked with unzip and its
// four files are decoded with the reader side (tools/bluewave_reader.h) and
// checked field by field against the base, and the texts line by line
// against the bundle a caller of the bundle kind gets from the same base.
#include "tests/harness/base_check.h"
#include "tests/harness/call_harness.h"
#include "tests/harness/packet_check.h"
#include "tools/bbs_writer.h"
#include "tools/bluewave_reader.h"
#include <gtest/gtest.h>
#include <ctime>
#include <map>
#include <sys/stat.h>

namespace {

enum : int { KIND_BUNDLE = 0, KIND_QWK = 1, KIND_BLUEWAVE = 2 };

std::vector<std::string> bluewave_setup() { return {"DEFER", "QWK TestBBS", "BlueWave"}; }

// The cases' BBS, area 2 a local area (AREAS.BBS leaves it out).
void bluewave_bbs(bbs_description &d, const std::vector<packet_case> &cases) {
    packet_case_bbs(d, cases);
    for (bbs_area &a : d.areas)
        if (a.number == 2) a.tag = "";
    d.setup_lines = bluewave_setup();
}

bbs_conf_record kind_caller(std::set<int> areas, int kind) {
    bbs_conf_record r = packing_caller(std::move(areas));
    r.kind = kind;
    return r;
}

// Today's two letters as the door names a Blue Wave archive.
std::string weekday_letters() {
    static const char *const days[] = {"SU", "MO", "TU", "WE", "TH", "FR", "SA"};
    time_t now = time(nullptr);
    struct tm tm;
    localtime_r(&now, &tm);
    return days[tm.tm_wday];
}

// The one archive in the node's packet archive directory ("" when none).
std::string packet_archive(const bbs_fixture &fx) {
    std::string listing = command_output("ls '" + fx.dir + "/TWKPKT1' 2>/dev/null");
    return listing.substr(0, listing.find('\n'));
}

struct bluewave_files {
    bw_inf inf;
    std::vector<bw_mix> mix;
    std::vector<bw_fti> fti;
    std::string dat;
};

void decode(const unpacked &u, const std::string &id, bluewave_files *p) {
    std::string error;
    ASSERT_TRUE(bw_decode_inf(u.read(id + ".INF"), &p->inf, &error)) << error;
    ASSERT_TRUE(bw_decode_mix(u.read(id + ".MIX"), &p->mix, &error)) << error;
    ASSERT_TRUE(bw_decode_fti(u.read(id + ".FTI"), &p->fti, &error)) << error;
    p->dat = u.read(id + ".DAT");
}

std::vector<std::string> lines_of(const bluewave_files &p, const bw_fti &h) {
    std::vector<std::string> lines;
    std::string error;
    EXPECT_TRUE(bw_message_lines(p.dat, h, &lines, &error)) << error;
    return lines;
}

}  // namespace

class BluewavePacket : public ::testing::Test {
protected:
    bbs_fixture fx;
    std::vector<packet_case> cases = packet_cases();
    unpacked u;
    bluewave_files p;
    std::string archive;

    void SetUp() override {
        bluewave_bbs(fx.bbs, cases);
        fx.bbs.conf = std::vector<bbs_conf_record>{kind_caller({1, 2, 4}, KIND_BLUEWAVE)};
    }

    void run_call() {
        fx.write();
        std::string day = weekday_letters();
        ASSERT_EQ(deferred_call(fx.options()), 1);
        archive = packet_archive(fx);
        EXPECT_TRUE(archive == "TESTBBS." + day + "0" || archive == "TESTBBS." + weekday_letters() + "0") << archive;
        ASSERT_TRUE(unzip_into(fx.dir + "/TWKPKT1/" + archive, u));
        decode(u, "TESTBBS", &p);
    }

    // The bundle of the same base, as a caller of the bundle kind gets it.
    std::string twin_bundle() {
        bbs_fixture twin;
        bluewave_bbs(twin.bbs, cases);
        twin.bbs.conf = std::vector<bbs_conf_record>{kind_caller({1, 2, 4}, KIND_BUNDLE)};
        twin.write();
        EXPECT_EQ(deferred_call(twin.options()), 1);
        unpacked b;
        EXPECT_TRUE(unzip_into(twin.dir + "/BAT1MAIL.ZIP", b));
        return b.read("BAT1MAIL.VLT");
    }
};

// The board's bulletin and new-files list join the four files only when
// the call has them: the bulletin as the reader file BULLETIN.TXT, the
// list as NEWFILES.TXT with the header's new-files flag.
struct board_files_case {
    const char *what;
    bool bulletin, new_files;
};

class BluewaveBoardFiles : public BluewavePacket, public ::testing::WithParamInterface<board_files_case> {};

TEST_P(BluewaveBoardFiles, ArchiveHoldsTheFourFilesAndTheBoardsOnly) {
    const board_files_case &k = GetParam();
    board_files(fx.bbs, k.bulletin, k.new_files);
    run_call();
    std::string listing = command_output("unzip -Z1 '" + fx.dir + "/TWKPKT1/" + archive + "'");
    EXPECT_EQ(listing, std::string(k.bulletin ? "BULLETIN.TXT\n" : "") + (k.new_files ? "NEWFILES.TXT\n" : "") +
                           "TESTBBS.DAT\nTESTBBS.FTI\nTESTBBS.INF\nTESTBBS.MIX\n");
    std::vector<std::string> readers(5);
    if (k.bulletin) readers[0] = "BULLETIN.TXT";
    EXPECT_EQ(p.inf.reader_files, readers);
    EXPECT_EQ(p.inf.file_list_type, k.new_files ? 1 : 0);
    EXPECT_EQ(u.read("BULLETIN.TXT"), k.bulletin ? *fx.bbs.kestral : "");
    EXPECT_EQ(u.read("NEWFILES.TXT").find(board_new_file) != std::string::npos, k.new_files);
    struct stat st;
    EXPECT_NE(stat((fx.dir + "/BAT1MAIL.ZIP").c_str(), &st), 0) << "no bundle archive besides";
    EXPECT_NE(stat((fx.dir + "/TWKBW1").c_str(), &st), 0) << "the packet directory goes at the end";
}

INSTANTIATE_TEST_SUITE_P(Calls, BluewaveBoardFiles,
                         ::testing::Values(board_files_case{"Neither", false, false},
                                           board_files_case{"BulletinOnly", true, false},
                                           board_files_case{"NewFilesOnly", false, true},
                                           board_files_case{"Both", true, true}),
                         [](const ::testing::TestParamInfo<board_files_case> &i) { return i.param.what; });

TEST_F(BluewavePacket, InfListsEveryAreaWithItsFlags) {
    run_call();
    const bw_inf &i = p.inf;
    EXPECT_EQ(i.version, 3);
    EXPECT_EQ(i.login_name, "JOHN SMITH");
    EXPECT_EQ(i.alias_name, "");
    EXPECT_EQ(i.sysop, "Sysop Person");
    EXPECT_EQ(i.system_name, "Harness BBS");
    EXPECT_EQ(i.packet_id, "TESTBBS");
    EXPECT_EQ(i.header_len, 1230);
    EXPECT_EQ(i.area_len, 80);
    EXPECT_EQ(i.mix_len, 14);
    EXPECT_EQ(i.fti_len, 186);
    EXPECT_NE(i.uses_upl, 0);
    EXPECT_EQ(i.from_to_len, 35);
    EXPECT_EQ(i.ctrl_flags, 0x0002) << "area changes taken, no file requests";
    EXPECT_EQ(i.file_list_type, 0) << "no new-files list";
    EXPECT_EQ(i.reader_files, std::vector<std::string>(5)) << "no bulletin";
    struct area { std::string number, tag, title; uint16_t flags; };
    std::vector<area> got;
    for (const bw_inf_area &a : i.areas) got.push_back({a.number, a.echotag, a.title, a.flags});
    // 1 an echo area (public only), 2 a local one; 3 above his level (only
    // the mail to him brings it in: read-only, and his own mail only); 4
    // the netmail area (no posting from a packet).
    std::vector<area> want = {{"1", "LOCAL_CHAT", "Local Chat", 0x0069},
                              {"2", "COMPUTERS", "Computers", 0x0021},
                              {"3", "GROUP3", "Group 3", 0x1049},
                              {"4", "NETMAIL", "NETMAIL", 0x0099}};
    ASSERT_EQ(got.size(), want.size());
    for (size_t k = 0; k < want.size(); k++) {
        SCOPED_TRACE(want[k].number);
        EXPECT_EQ(got[k].number, want[k].number);
        EXPECT_EQ(got[k].tag, want[k].tag);
        EXPECT_EQ(got[k].title, want[k].title);
        EXPECT_EQ(got[k].flags, want[k].flags);
    }
}

TEST_F(BluewavePacket, HeadersAndTextsMatchTheBaseAndTheBundle) {
    run_call();
    std::string bat = twin_bundle();
    // The exported cases by area, in the base's order within each.
    std::map<int, std::vector<std::pair<int, const packet_case *>>> by_area;
    int number = 0;
    for (const packet_case &c : cases) {
        number++;
        if (c.exported) by_area[c.message.area].push_back({number, &c});
    }
    ASSERT_EQ(p.mix.size(), by_area.size());
    size_t next = 0;
    size_t m = 0;
    for (const auto &[area, list] : by_area) {
        SCOPED_TRACE("area " + std::to_string(area));
        const bw_mix &x = p.mix[m++];
        EXPECT_EQ(x.number, std::to_string(area));
        EXPECT_EQ(x.total, list.size());
        EXPECT_EQ(x.fti_at, next * 186);
        unsigned personal = 0;
        for (const auto &[n, c] : list) {
            SCOPED_TRACE(c->what);
            ASSERT_LT(next, p.fti.size());
            const bw_fti &h = p.fti[next++];
            const bbs_message &b = c->message;
            bool to_him = upper_copy(b.to) == "JOHN SMITH";
            personal += to_him;
            EXPECT_EQ(h.number, n);
            EXPECT_EQ(h.from, b.from);
            EXPECT_EQ(h.to, b.to);
            EXPECT_EQ(h.subject, b.subject) << "the whole subject, \"Re: \" kept";
            EXPECT_EQ(h.date, "17 Mar 90 21:05:00");
            EXPECT_EQ(h.reply_to, b.reply_to);
            EXPECT_EQ(h.flags, (b.is_private ? 0x0001 : 0) | (b.received && to_him ? 0x0004 : 0));
            std::vector<std::string> lines = lines_of(p, h);
            EXPECT_EQ(lines, bundle_lines(bat, n)) << "the bundle's own lines";
            if (c->lines) {
                EXPECT_EQ(lines, *c->lines);
            }
        }
        EXPECT_EQ(x.personal, personal);
    }
    EXPECT_EQ(next, p.fti.size()) << "nothing beyond what the selection exported";
    size_t texts = 0;
    for (const bw_fti &h : p.fti) texts += h.text_len;
    EXPECT_EQ(texts, p.dat.size()) << "the texts fill ID.DAT";
}

// A name of 35 and a subject of 72 characters, Hudson's longest, go whole;
// a netmail message carries its origin.
TEST(BluewavePacketFields, FullLengthsAndNetmailOrigin) {
    bbs_fixture fx;
    std::string from(35, 'F'), subject(72, 's');
    bbs_message net = packet_message(4, "Dan Netter", "JOHN SMITH", "Netmail", "Over the net.\r");
    net.zone = 2;
    net.net = 200;
    net.node = 9;
    std::vector<packet_case> cases = {{"long", packet_message(1, from.c_str(), "All", subject, "Long.\r"), true, ' ', {}},
                                      {"netmail", net, true, ' ', {}}};
    bluewave_bbs(fx.bbs, cases);
    fx.bbs.conf = std::vector<bbs_conf_record>{kind_caller({1, 4}, KIND_BLUEWAVE)};
    fx.write();
    ASSERT_EQ(deferred_call(fx.options()), 1);
    unpacked u;
    ASSERT_TRUE(unzip_into(fx.dir + "/TWKPKT1/" + packet_archive(fx), u));
    bluewave_files p;
    decode(u, "TESTBBS", &p);
    ASSERT_EQ(p.fti.size(), 2u);
    EXPECT_EQ(p.fti[0].from, from);
    EXPECT_EQ(p.fti[0].subject, subject);
    EXPECT_EQ(p.fti[1].orig_zone, 2);
    EXPECT_EQ(p.fti[1].orig_net, 200);
    EXPECT_EQ(p.fti[1].orig_node, 9);
    EXPECT_EQ(lines_of(p, p.fti[1]), (std::vector<std::string>{"FROM-ADDRESS: 2:200/9", "Over the net."}));
}

// A caller without groups and without mail still gets a packet his reader
// opens: every area listed, the first one scanned (a reader refuses an
// empty .MIX) as one of his own mail only, so that handing his areas back
// makes none of them a group he never chose.
TEST_F(BluewavePacket, NoGroupsAndNoMailScanTheFirstAreaForHisOwnMailOnly) {
    fx.bbs.messages = {packet_message(2, "Sam Sysop", "All", "Not for him", "Nobody's group.\r")};
    fx.bbs.conf = std::vector<bbs_conf_record>{kind_caller({}, KIND_BLUEWAVE)};
    fx.write();
    {
        door_call c;
        ASSERT_TRUE(c.start(fx.options()));
        ASSERT_TRUE(to_mailbag_question(c)) << c.received;
        c.send("N");
        EXPECT_TRUE(c.expect("your packet holds the list of groups only", 30000)) << c.unseen();
        EXPECT_EQ(c.wait_exit(60), 0) << "no call with mail: " << c.unseen();
    }
    ASSERT_TRUE(unzip_into(fx.dir + "/TWKPKT1/" + packet_archive(fx), u));
    decode(u, "TESTBBS", &p);
    ASSERT_EQ(p.mix.size(), 1u);
    EXPECT_EQ(p.mix[0].number, "1");
    EXPECT_EQ(p.mix[0].total, 0);
    ASSERT_EQ(p.inf.areas.size(), 3u) << "every area he may read";
    std::vector<uint16_t> scanning;
    for (const bw_inf_area &a : p.inf.areas) scanning.push_back(a.flags & (0x0001 | 0x1000));
    EXPECT_EQ(scanning, (std::vector<uint16_t>{0x1001, 0, 0}));
}
