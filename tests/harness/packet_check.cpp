// What the packet tests share (see packet_check.h).
#include "tests/harness/packet_check.h"
#include "tests/harness/call_harness.h"
#include "config/caller_record.h"
#include <gtest/gtest.h>
#include <cstdlib>
#include <sys/stat.h>

// The directory lives exactly as long as the object: it is made here, and the destructor removes
// it with whatever was unpacked into it, so files must be read before the object goes out of
// scope.
unpacked::unpacked() : dir(bbs_make_temp_dir("twkpkt")) {}
unpacked::~unpacked() { bbs_remove_dir(dir); }

// The result of the read is not passed on, so a test that must tell a missing file from an empty
// one asks has() first.
std::string unpacked::read(const std::string &name) const {
    std::string b;
    bbs_read_file(dir + "/" + name, &b);
    return b;
}

bool unpacked::has(const std::string &name) const {
    // stat() succeeds for a directory as well as for a plain file, so true means only that the
    // name exists.
    struct stat st;
    return stat((dir + "/" + name).c_str(), &st) == 0;
}

bbs_conf_record packing_caller(std::set<int> areas) {
    bbs_conf_record r;
    r.name = "JOHN SMITH";
    r.areas = std::move(areas);
    r.packer = 2;
    r.protocol = 0;
    return r;
}

const char board_new_file[] = "Fresh from the oven";

void board_files(bbs_description &d, bool bulletin, bool new_files) {
    if (bulletin) d.kestral = std::string("Welcome to the Harness board.\r\nMeetings on Fridays.\r\n");
    if (!new_files) return;
    bbs_file_area a;
    a.directory = "UPLOADS";
    bbs_file f;
    f.name = "FRESH.ZIP";
    f.description = board_new_file;
    f.date = "03-10-90";
    a.files = {f};
    d.file_areas = {a};
}

std::set<int> saved_groups(const bbs_fixture &fx, const std::string &name) {
    std::string file = fx.read("TWK_CONF.SYS");
    // Walks whole records only; a shorter tail at the end of the file is not decoded.
    for (size_t at = 0; at + CALLER_RECORD_SIZE <= file.size(); at += CALLER_RECORD_SIZE) {
        caller_record r;
        caller_record_decode(reinterpret_cast<const uint8_t *>(file.data() + at), &r);
        char stored[CR_NAME_LEN + 1];
        caller_name_text(&r, stored);
        // The comparison is exact, case included, and the first record with the name decides.
        if (name != stored) continue;
        std::set<int> groups;
        for (int k = 0; k < SAVED_AREAS; k++)
            if (caller_area_bit(&r, k)) groups.insert(k);
        return groups;
    }
    // No group number is negative, so {-1} cannot be mistaken for the empty set, which means a
    // record with no group chosen.
    return {{-1}};
}

void sysop_at_console(bbs_description &d, bbs_conf_record r) {
    d.caller.first = "Sam";
    d.caller.last = "Sysop";
    d.caller.user_record = 0;
    d.caller.baud = 0;
    // The record's name has to match the caller set above, whatever name `r` came with; d.conf
    // then holds this record alone.
    r.name = "SAM SYSOP";
    d.conf = std::vector<bbs_conf_record>{r};
}

bool to_mailbag_question(door_call &c) {
    // The question is looked for without being consumed, since a pause may or may not come before
    // it. Each round answers a pause already on the screen and then collects for 50 ms, so the
    // loop gives up after 300 rounds (15000 / 50).
    for (int waited = 0; c.unseen().find("(Y/N/L) ") == std::string::npos && waited < 15000; waited += 50) {
        if (c.expect("to Continue... ", 0)) c.send("\r");
        c.collect(50);
    }
    // No more waiting here: either the loop ended because the question is there, or its time ran
    // out and this fails.
    if (!c.expect("(Y/N/L) ", 0)) return false;
    c.send("Y");
    return c.expect("Upload ? (Y/N) ", 10000);
}

// The checks are EXPECT, not ASSERT, because ASSERT needs a function returning void; after a
// missing prompt the call therefore goes on to the end. Unlike to_mailbag_question(), this one
// requires the pause to appear.
int deferred_call(const call_options &o) {
    door_call c;
    EXPECT_TRUE(c.start(o));
    EXPECT_TRUE(c.expect("to Continue... ", 15000)) << c.received;
    c.send("\r");
    EXPECT_TRUE(c.expect("(Y/N/L) ", 10000)) << c.received;
    c.send("Y");
    EXPECT_TRUE(c.expect("Upload ? (Y/N) ", 10000)) << c.received;
    c.send("N");
    if (expect_update_question(c)) c.send("Y");
    return c.wait_exit(60);
}

bool unzip_into(const std::string &archive, const unpacked &u) {
    // The -o keeps unzip from asking before it overwrites a file. Both paths stand in single
    // quotes for the shell, so neither may contain one.
    return std::system(("unzip -q -o '" + archive + "' -d '" + u.dir + "' >/dev/null 2>&1").c_str()) == 0;
}

std::vector<std::string> bundle_lines(const std::string &bat, int number) {
    std::string to_line = "Message #:  " + std::to_string(number);
    size_t at = 0;
    for (;;) {
        at = bat.find(to_line, at);
        if (at == std::string::npos) return {};
        // Guards against a longer number: looking for 1 also finds "Message #:  12", where the
        // next character is '2', so the search moves on. Only a blank or a CR ends the number.
        char after = bat[at + to_line.size()];
        if (after == ' ' || after == '\r') break;
        at++;
    }
    // Relies on the block having a group line with an empty line after it; the 4 steps over the
    // two CR LF pairs, onto the first text line.
    at = bat.find("\r\n\r\n", bat.find("Group:  ", at)) + 4;
    std::vector<std::string> lines;
    // Empty lines inside the text are kept, and a last piece without CR LF is not returned.
    for (size_t end; (end = bat.find("\r\n", at)) != std::string::npos; at = end + 2) {
        std::string line = bat.substr(at, end - at);
        if (line == "=-=-=-=-=-=-=") break;
        lines.push_back(line);
    }
    return lines;
}

namespace {

const std::string long_subject = "A subject of exactly forty characters!!!";
// Has no blank, so a wrapping routine finds no place to break it.
const std::string no_blanks(100, 'x');
// The literal is split before the "e" because that letter is a hex digit and would otherwise
// become part of the \xE1 escape.
const std::string eight_bit = "Gr\x81\xE1""e \x84\x94\x81 \xB0\xB1\xB2\xDB \xAB\xAC";

}  // namespace

bbs_message packet_message(int area, const char *from, const char *to, const std::string &subject, std::string text) {
    bbs_message m;
    m.area = area;
    m.from = from;
    m.to = to;
    m.subject = subject;
    m.date = "03-17-90";
    m.time = "21:05";
    m.text = std::move(text);
    return m;
}

// In `lines`, std::nullopt means the case makes no statement about the text, while an empty vector
// demands that there be no text lines at all. The status is 0 where the message is not exported.
std::vector<packet_case> packet_cases() {
    std::vector<packet_case> t;
    t.push_back({"public to all", packet_message(1, "Sam Sysop", "All", "Welcome", "Hello all.\rSecond line.\r"), true, ' ',
                 std::vector<std::string>{"Hello all.", "Second line."}});
    bbs_message priv = packet_message(1, "Alice Walker", "JOHN SMITH", "Lunch", "Private words.\r");
    priv.is_private = true;
    t.push_back({"private to the caller", priv, true, '+', std::vector<std::string>{"Private words."}});
    // No text blocks, its first block the next message's: exported empty.
    t.push_back({"no text blocks", packet_message(1, "Sam Sysop", "All", "Empty", ""), true, ' ',
                 std::vector<std::string>{}});
    bbs_message other = packet_message(1, "Alice Walker", "Bob Turner", "Secret", "Not for John.\r");
    other.is_private = true;
    t.push_back({"private to another", other, false, 0, std::nullopt});
    bbs_message got = packet_message(2, "Bob Turner", "JOHN SMITH", long_subject, "Seen already.\r");
    got.received = true;
    got.reply_to = 1;
    t.push_back({"to the caller, received, 40-character subject", got, true, '-', std::nullopt});
    // Both lines are 100 characters and are expected cut at exactly 80: the first gives 80 + 20.
    // The second has a blank after its 74 y's, yet the break is not moved there: 74 + 1 + 5 z's
    // fill the first line and 20 z's follow.
    t.push_back({"a line of 100 characters", packet_message(2, "Carol Dean", "All", "Re: Long lines",
                                                    no_blanks + "\r" + std::string(74, 'y') + " " +
                                                        std::string(25, 'z') + "\r"),
                 true, ' ',
                 std::vector<std::string>{std::string(80, 'x'), std::string(20, 'x'),
                                          std::string(74, 'y') + " " + std::string(5, 'z'),
                                          std::string(20, 'z')}});
    t.push_back({"from the caller", packet_message(2, "JOHN SMITH", "All", "Mine", "Not exported.\r"), false, 0,
                 std::nullopt});
    // The PID line is missing from the expected text while the MSGID line stays, and an address in
    // the own zone is shown without its zone: 100/7, not 1:100/7.
    bbs_message net = packet_message(4, "Dan Netter", "JOHN SMITH", "Netmail", "\x01MSGID: 1:100/7 1234abcd\r"
                                                                        "\x01PID: Editor\rOver the net.\r");
    net.zone = 1;
    net.net = 100;
    net.node = 7;
    t.push_back({"netmail from the own zone", net, true, ' ',
                 std::vector<std::string>{"FROM-ADDRESS: 100/7", "\x01MSGID: 1:100/7 1234abcd", "Over the net."}});
    // Counterpart of the case before: a foreign zone has to be written out, as 2:200/9.
    bbs_message far = packet_message(4, "Eve Abroad", "All", "From afar", "Far away.\r");
    far.zone = 2;
    far.net = 200;
    far.node = 9;
    t.push_back({"netmail from another zone", far, true, ' ',
                 std::vector<std::string>{"FROM-ADDRESS: 2:200/9", "Far away."}});
    t.push_back({"8-bit text", packet_message(1, "Fritz M\x81ller", "All", "Umlaute \x84\x94\x81", eight_bit + "\r"), true,
                 ' ', std::vector<std::string>{eight_bit}});
    // 0xE3 inside a line: QWK's line end, which its packet writes as '?'.
    t.push_back({"0xE3 (pi) inside a line", packet_message(1, "Carol Dean", "All", "Circles",
                                                          "The value of \xE3 is 3.14159\r\xE3\xE3\r"),
                 true, ' ', std::vector<std::string>{"The value of \xE3 is 3.14159", "\xE3\xE3"}});
    // QWKE: the long forms at the top of the text, in this order.
    t.push_back({"30-character names, a long subject",
                 packet_message(2, "Bartholomew Featherstonehaugh", "Christopher Montgomery-Smith",
                                "Re: A subject longer than its field", "Long names.\r"),
                 true, ' ', std::vector<std::string>{"Long names."}});
    t.push_back({"to the caller in an area he may not read",
                 packet_message(3, "Sam Sysop", "JOHN SMITH", "Sysop only", "For you anyway.\r"), true, ' ',
                 std::vector<std::string>{"For you anyway."}});
    return t;
}


// Adds only area 4, so `d` must already describe areas 1 to 3, which the cases also use. The old
// messages are dropped, so the nth message is the nth case.
void packet_case_bbs(bbs_description &d, const std::vector<packet_case> &cases) {
    d.bbs_name = "Harness BBS";
    d.netmail_area = 4;
    d.areas.push_back({4, "Netmail", "NETMAIL", "", 0, 0, {}, {}});
    d.messages.clear();
    for (const packet_case &c : cases) d.messages.push_back(c.message);
}
