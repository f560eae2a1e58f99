// What a QWK reply carries beyond its 25-character header fields, in
// process with the real UNPACK and archivers: the QWKE To and Subject lines
// at the top of its text (posted at Hudson's full lengths, never a From),
// and netmail with the Netmail setting: the address from the to-name or
// the first text line, the netmail attributes, destination fields and
// kludge lines, and the refusals when the address is missing or bad.
#include "tests/reply_import_fixture.h"
#include "tests/harness/base_check.h"
#include "common/bytes.h"
#include "msgbase/hudson.h"
#include <regex>

namespace {

struct long_case {
    const char *what;
    rep_reply reply;
    std::string to, subject, text;      // as posted
};

void PrintTo(const long_case &c, std::ostream *os) { *os << c.what; }

rep_reply with(const std::string &to, const std::string &subject, std::vector<std::string> lines) {
    rep_reply r;
    r.to = to.substr(0, 25);
    r.subject = subject.substr(0, 25);
    r.lines = std::move(lines);
    return r;
}

const std::string long_name = "Bartholomew Featherstonehaugh";          // 29
const std::string long_subject = "Re: A very long subject line that goes on";

std::vector<long_case> long_cases() {
    return {
        {"To line as MultiMail writes it", with(long_name, "Re: Modems", {"To: " + long_name, "", "Body."}),
         long_name, "Re: Modems", "Body.\r"},
        {"Subject line", with("ALL", long_subject, {"Subject: " + long_subject, "", "Body."}), "ALL", long_subject,
         "Body.\r"},
        {"both, and a From line that is dropped unread",
         with(long_name, long_subject,
              {"To: " + long_name, "From: Somebody Else Entirely Here", "Subject: " + long_subject, "", "Body."}),
         long_name, long_subject, "Body.\r"},
        {"no empty line after them", with(long_name, "Hi", {"To: " + long_name, "Body."}), long_name, "Hi", "Body.\r"},
        {"cut to Hudson's lengths",
         with(std::string(40, 'n'), std::string(80, 's'),
              {"To: " + std::string(40, 'n'), "Subject: " + std::string(80, 's'), "", "Body."}),
         std::string(35, 'n'), std::string(72, 's'), "Body.\r"},
        // Not the long form of what the header holds: the caller's text.
        {"a To line that is text", with("ALICE WALKER", "Hi", {"To: all of you out there", "Body."}), "ALICE WALKER",
         "Hi", "To: all of you out there\rBody.\r"},
        {"only at the top", with("ALICE WALKER", "Hi", {"Body.", "To: ALICE WALKER and friends"}), "ALICE WALKER", "Hi",
         "Body.\rTo: ALICE WALKER and friends\r"},
        // A header field the reader did not fill has cut nothing: a line
        // that goes on past it is the caller's own.
        {"a To line that goes on past a short to-name", with("ALICE WALKER", "Hi", {"To: ALICE WALKER and friends",
         "Body."}), "ALICE WALKER", "Hi", "To: ALICE WALKER and friends\rBody.\r"},
        {"a Subject line under an empty subject", with("ALICE WALKER", "", {"Subject: the meeting moved", "Body."}),
         "ALICE WALKER", "", "Subject: the meeting moved\rBody.\r"},
        {"the long form of a field cut at a blank",
         with("ALICE WALKER", "Re: Modems and the slow  lines of old", {"Subject: Re: Modems and the slow  lines of old",
         "", "Body."}), "ALICE WALKER", "Re: Modems and the slow  lines of old", "Body.\r"},
    };
}

class ReplyLongFields : public ReplyImport, public ::testing::WithParamInterface<long_case> {};

TEST_P(ReplyLongFields, PostedWhole) {
    const long_case &c = GetParam();
    start();
    upload("NIGHTOWL.REP", rep_id_msg("NIGHTOWL", {c.reply}));
    std::vector<bbs_header> h = posted();
    ASSERT_EQ(h.size(), 1u) << fossil.sent;
    EXPECT_EQ(h[0].to, c.to);
    EXPECT_EQ(h[0].subject, c.subject);
    EXPECT_EQ(h[0].from, "JOHN SMITH");
    EXPECT_EQ(bbs_read_text(dir, h[0]), c.text);
}

INSTANTIATE_TEST_SUITE_P(Replies, ReplyLongFields, ::testing::ValuesIn(long_cases()),
                         [](const ::testing::TestParamInfo<long_case> &i) { return "Case" + std::to_string(i.index); });

// --- netmail ---------------------------------------------------------------

struct netmail_case {
    const char *what;
    rep_reply reply;                    // in the netmail area
    const char *told;                   // the caller's line
    std::string to;                     // posted: to-name, destination, kludges and text
    int zone, net, node;
    std::string text;
};

void PrintTo(const netmail_case &c, std::ostream *os) { *os << c.what; }

rep_reply netmail(const std::string &to, std::vector<std::string> lines = {"Over the net."}) {
    rep_reply r = with(to, "Netmail test", std::move(lines));
    r.conference = 4;
    if (to.size() > 25) r.lines.insert(r.lines.begin(), {"To: " + to, ""});
    return r;
}

const char posted_one[] = "Replies posted: 1\r\n";

std::vector<netmail_case> netmail_cases() {
    return {
        {"a point's address as a long to-name", netmail("Christopher Montgomery@1:100/5.3"), posted_one,
         "Christopher Montgomery", 1, 100, 5, "\x01INTL 1:100/5 2:250/7\r\x01TOPT 3\rOver the net.\r"},
        {"in the first text line", netmail("JOE BLOGGS", {"Joe Bloggs@21:4/100", "Hello Joe."}), posted_one,
         "Joe Bloggs", 21, 4, 100, "\x01INTL 21:4/100 2:250/7\rHello Joe.\r"},
        {"no zone: the board's", netmail("Ann@250/9"), posted_one, "Ann", 2, 250, 9,
         "\x01INTL 2:250/9 2:250/7\rOver the net.\r"},
        {"no address", netmail("JOE BLOGGS"),
         "Replies refused (netmail without an address: send it to Name@zone:net/node): 1\r\n", "", 0, 0, 0, ""},
        {"an address that is none", netmail("Joe@2:250"),
         "Replies refused (netmail to an address that is none, or outside zones 1 to 255): 1\r\n", "", 0, 0, 0, ""},
        {"a zone the header cannot hold", netmail("Joe@300:1/1"),
         "Replies refused (netmail to an address that is none, or outside zones 1 to 255): 1\r\n", "", 0, 0, 0, ""},
        {"no name before the address", netmail("@2:250/9"),
         "Replies refused (netmail to an address that is none, or outside zones 1 to 255): 1\r\n", "", 0, 0, 0, ""},
    };
}

class ReplyNetmail : public ReplyImport, public ::testing::WithParamInterface<netmail_case> {
protected:
    std::string header_bytes(size_t index) {
        std::string h = read_file("MSGHDR.BBS");
        return h.substr(index * HEADER_SIZE, HEADER_SIZE);
    }
};

TEST_P(ReplyNetmail, PostedWithItsAddressOrRefused) {
    const netmail_case &c = GetParam();
    start();
    call.Netmail = 1;
    std::string before = read_file("MSGHDR.BBS") + read_file("MSGTXT.BBS");
    upload("NIGHTOWL.REP", rep_id_msg("NIGHTOWL", {c.reply}));
    EXPECT_NE(fossil.sent.find(c.told), std::string::npos) << fossil.sent;
    std::vector<bbs_header> h = posted();
    if (c.to.empty()) {
        EXPECT_TRUE(h.empty());
        EXPECT_TRUE(read_file("MSGHDR.BBS") + read_file("MSGTXT.BBS") == before);
        return;
    }
    ASSERT_EQ(h.size(), 1u);
    EXPECT_EQ(h[0].to, c.to);
    EXPECT_EQ(h[0].from, "JOHN SMITH");
    EXPECT_EQ(h[0].area, 4);
    EXPECT_EQ(h[0].attr, 0x40 | 0x08 | 0x04 | 0x02) << "local, private, netmail, unmoved outgoing";
    std::string raw = header_bytes(4);
    const uint8_t *p = reinterpret_cast<const uint8_t *>(raw.data());
    EXPECT_EQ(p[MH_DEST_ZONE], c.zone);
    EXPECT_EQ(get_le16(p + MH_DEST_NET), c.net);
    EXPECT_EQ(get_le16(p + MH_DEST_NODE), c.node);
    EXPECT_EQ(get_le16(p + MH_ORIG_NET), 250);
    EXPECT_EQ(get_le16(p + MH_ORIG_NODE), 7);
    std::string text = bbs_read_text(dir, h[0]);
    std::smatch id;
    ASSERT_TRUE(std::regex_search(text, id, std::regex("^\x01MSGID: 2:250/7 [0-9a-f]{8}\r"))) << text;
    EXPECT_EQ(text.substr(id.length(0)), c.text);
    EXPECT_EQ(join_lines(bbs_base_faults(dir)), "");
}

// A netmail that answers one with a MSGID carries a REPLY line with it, as
// the answered sender's tracker links them.
TEST_F(ReplyImport, NetmailAnsweringAMessageWithAnIdCarriesItsReplyLine) {
    bbs_message asked = message(4, "JOHN SMITH", "Ann Other");
    asked.is_private = true;
    asked.text = "\x01MSGID: 2:250/9 0badcafe\rA question.\r";
    d.messages.insert(d.messages.begin() + 3, asked);       // number 4, before the base's number 20
    start();
    call.Netmail = 1;
    rep_reply r = netmail("Ann Other@2:250/9");
    r.reference = "4";
    upload("NIGHTOWL.REP", rep_id_msg("NIGHTOWL", {r}));
    std::vector<bbs_header> h = posted();
    ASSERT_EQ(h.size(), 1u) << fossil.sent;
    EXPECT_EQ(h[0].reply_to, 4);
    EXPECT_TRUE(std::regex_match(bbs_read_text(dir, h[0]),
                                 std::regex("\x01MSGID: 2:250/7 [0-9a-f]{8}\r\x01REPLY: 2:250/9 0badcafe\r"
                                            "\x01INTL 2:250/9 2:250/7\rOver the net.\r")))
        << bbs_read_text(dir, h[0]);
}

INSTANTIATE_TEST_SUITE_P(Replies, ReplyNetmail, ::testing::ValuesIn(netmail_cases()),
                         [](const ::testing::TestParamInfo<netmail_case> &i) { return "Case" + std::to_string(i.index); });

// Without the setting today's refusal stands, address or not.
TEST_F(ReplyImport, NetmailWithoutTheSettingIsRefusedAsBefore) {
    start();
    upload("NIGHTOWL.REP", rep_id_msg("NIGHTOWL", {netmail("Joe@1:100/5")}));
    EXPECT_EQ(fossil.sent, "Reply 1 (to Joe, \"Netmail test\") refused: netmail cannot be sent from a reply packet\r\n"
                           "Replies posted: 0\r\nReplies refused (netmail cannot be sent from a reply packet): 1\r\n");
    EXPECT_TRUE(posted().empty());
}

// With it, the netmail area's own checks still hold.
TEST_F(ReplyImport, NetmailAreaKeepsItsOwnChecks) {
    d.areas[3].level1 = 200;        // the netmail area above the caller's level
    start();
    call.Netmail = 1;
    upload("NIGHTOWL.REP", rep_id_msg("NIGHTOWL", {netmail("Joe@1:100/5")}));
    EXPECT_EQ(fossil.sent, "Reply 1 (to Joe, \"Netmail test\") refused: Group 4 does not exist or is not open to you\r\n"
                           "Replies posted: 0\r\nReplies refused (no such group, or not open to you): 1\r\n");
    EXPECT_TRUE(posted().empty());
}

}  // namespace
