// The export into the bundle: the text conversion, the subject and date
// fields, BATnMAIL.VLT's layout byte for byte, MAILnIDX.VLT's records, the
// summary line, the screen marks, the limit and bad text blocks.
#include "tests/msgbase_fixture.h"
#include "msgbase/hudson.h"
#include "tests/harness/fault_files.h"

namespace {

// The bundle's fixed lines as the offline reader expects them, typed out.
const char RULE[] = "=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=\r\n";
// Each header line is 79 characters plus CR LF, 81 bytes in all. The index offsets checked in
// BundleLayout count on that, so padding must not change.
const char CALLER_MODE[] = "=              All Your Private Mail plus Eligible 'Public' Mail              =\r\n";
const char PRIVILEGED_MODE[] = "=              >Priveledged Reader< - All Public and Private Mail             =\r\n";
const char SEPARATOR[] = "=-=-=-=-=-=-=\r\n";

// Runs one text through the converter as a single piece and returns the lines the export would
// write. The filter keep_text_line sits in the sink, so it judges finished lines after breaking,
// not raw input. The lambda must stay without captures to convert to a line_sink, which is why its
// state travels through the void pointer.
std::vector<std::string> convert(const std::string &text, bool netmail = false) {
    std::vector<std::string> lines;
    struct ctx_t { std::vector<std::string> *lines; bool netmail; } ctx{&lines, netmail};
    line_sink sink = [](const char *line, size_t len, void *p) {
        auto *c = static_cast<ctx_t *>(p);
        if (keep_text_line(line, len, c->netmail)) c->lines->push_back(std::string(line, len));
    };
    text_line t{};
    text_convert(&t, reinterpret_cast<const uint8_t *>(text.data()), text.size(), sink, &ctx);
    // Hands out a last line that no CR ended. Without this call "one\rtwo" would give only "one".
    text_finish(&t, sink, &ctx);
    return lines;
}

// Builds letters without blanks, then puts one blank at a position counted from 1, which must lie
// in 1..length. The letters run through the alphabet so that a cut one character off shows up as a
// different string.
std::string blank_at(int position, int length) {
    std::string s;
    for (int i = 1; i <= length; i++) s += char('a' + i % 26);
    s[size_t(position - 1)] = ' ';
    return s;
}

TEST(ExportText, Conversion) {
    std::string no_blanks(100, 'x');
    // The lengths decide how many breaks occur. With a blank at 2 and 81 characters, the break
    // leaves 79, just under the next break; one more character would force a second one. With 85
    // and the blank at 1, the line breaks after 80 and leaves 5.
    std::string at75 = blank_at(75, 100), at60 = blank_at(60, 100), at2 = blank_at(2, 81), at1 = blank_at(1, 85);
    using L = std::vector<std::string>;
    // The last case gives an empty second line because the 80th character already breaks the line,
    // so the CR behind it ends a new, empty one.
    struct { const char *what; std::string text; L lines; } cases[] = {
        {"100 without blanks", no_blanks + "\r", {std::string(80, 'x'), std::string(20, 'x')}},
        {"blank only at 75", at75 + "\r", {at75.substr(0, 80), at75.substr(80)}},
        {"blank at 60", at60 + "\r", {at60.substr(0, 59), at60.substr(60)}},
        {"blank at 2", at2 + "\r", {at2.substr(0, 1), at2.substr(2)}},
        {"blank at 1 is not searched", at1 + "\r", {at1.substr(0, 80), at1.substr(80)}},
        {"soft line end", "Hello\x8Dworld\r", {"Helloworld"}},
        {"NUL and LF dropped", std::string("a\0b\nc\r\n", 7), {"abc"}},
        {"empty lines", "\r\rx\r", {"", "", "x"}},
        {"text after the last CR", "one\rtwo", {"one", "two"}},
        {"exactly 80 then CR", std::string(80, 'y') + "\r", {std::string(80, 'y'), ""}},
    };
    for (const auto &c : cases) EXPECT_EQ(convert(c.text), c.lines) << c.what;
}

// The conversion byte by byte, as the rules read: NUL, LF and 8Dh dropped,
// CR ends the line, the 80th character breaks it at the rightmost blank in
// 69..2 (the blank dropped) or after all 80.
std::vector<std::string> convert_by_rule(const std::string &text) {
    std::vector<std::string> lines;
    std::string line;
    for (unsigned char c : text) {
        // Dropped bytes never enter the line, so they do not count towards the 80.
        if (c == 0x00 || c == 0x0A || c == 0x8D) continue;
        if (c == 0x0D) {
            lines.push_back(line);
            line.clear();
            continue;
        }
        line += char(c);
        // The break comes as soon as the 80th character is in, without waiting for an 81st.
        if (line.size() < 80) continue;
        // p counts from 1, so the blank is line[p - 1]. Reaching 1 means no usable blank was
        // found: a blank in the first column would otherwise give an empty line.
        size_t p = 69;
        while (p >= 2 && line[p - 1] != ' ') p--;
        if (p >= 2) {
            lines.push_back(line.substr(0, p - 1));
            // The rest is between 11 characters (blank at 69) and 78 (blank at 2), so it can't
            // need a second break at once.
            line = line.substr(p);
        } else {
            lines.push_back(line);
            line.clear();
        }
    }
    // A text that ends in CR leaves nothing here and gets no extra empty line.
    if (!line.empty()) lines.push_back(line);
    return lines;
}

// Random texts (long runs, short lines, blanks and the special bytes
// anywhere), fed in pieces of random size as text blocks come, give the
// lines of the byte-by-byte rules.
TEST(ExportText, PiecesGiveTheLinesOfTheByteRules) {
    uint32_t seed = 99;
    // A linear congruential generator with a fixed seed, so a failing round comes back on each
    // run. The shift drops the low bits, which repeat with short periods. n must not be 0.
    auto next = [&](uint32_t n) { seed = seed * 1103515245u + 12345u; return (seed >> 8) % n; };
    for (int round = 0; round < 400; round++) {
        std::string text;
        size_t size = next(1500);
        // Both rates change per round. A special byte comes up 4 times in `specials`: with 4 the
        // text is nothing but special bytes, with 203 they are rare and long runs reach the
        // 80-character break.
        uint32_t blanks = 2 + next(40), specials = 4 + next(200);
        while (text.size() < size) {
            static const char special[] = {0x00, 0x0A, 0x0D, char(0x8D)};
            uint32_t r = next(specials);
            // Ordinary characters span 21h to FEh, so 8Dh can also turn up here; both conversions
            // drop it the same way.
            text += r < 4 ? special[r] : next(blanks) == 0 ? ' ' : char(0x21 + next(0xDE));
        }
        std::vector<std::string> lines;
        line_sink sink = [](const char *line, size_t len, void *p) {
            static_cast<std::vector<std::string> *>(p)->push_back(std::string(line, len));
        };
        // One text_line serves all pieces of a text, since it carries the unfinished line from one
        // call to the next. A fresh one per piece would lose that line at each boundary.
        text_line t{};
        for (size_t at = 0; at < text.size();) {
            // Even rounds feed 1 to 40 bytes at a time, odd ones 1 to 255. The size is never 0, or
            // the loop would not end.
            size_t n = std::min(text.size() - at, size_t(1 + next(round % 2 ? 255 : 40)));
            text_convert(&t, reinterpret_cast<const uint8_t *>(text.data()) + at, n, sink, &lines);
            at += n;
        }
        text_finish(&t, sink, &lines);
        ASSERT_EQ(lines, convert_by_rule(text)) << "round " << round;
    }
}

TEST(ExportText, ControlLinesPerArea) {
    // The literal is split after \x01 where EID follows, because E is a hex digit and the escape
    // would swallow it, giving 1Eh.
    std::string text = "\x01MSGID: 1:2/3 12345678\r\x01" "EID: abc\r\x01PID: x\rbody\r";
    EXPECT_EQ(convert(text, false), (std::vector<std::string>{"\x01" "EID: abc", "body"}));
    EXPECT_EQ(convert(text, true),
              (std::vector<std::string>{"\x01MSGID: 1:2/3 12345678", "\x01" "EID: abc", "body"}));
    // Only the emitted line counts: the rest of a broken control line is text.
    std::string long_pid = "\x01PID: " + std::string(70, 'p') + " tail\r";
    // The long line has blanks at 6 and 77. Only 6 lies in the searched range, so the first line
    // is the bare "\x01PID:", which the filter drops, and the 75 characters after the blank no
    // longer start with 01h and stay.
    EXPECT_EQ(convert(long_pid), (std::vector<std::string>{std::string(70, 'p') + " tail"}));
}

TEST(ExportFields, SubjectReStripping) {
    // The prefix goes only with its blank, in either case and as often as it repeats, and only at
    // the start: "Re:Lunch" and "Are: you" stay whole.
    struct { const char *in, *out; } cases[] = {
        {"Re: Re: re: Meeting", "Meeting"}, {"RE: re: Lunch", "Lunch"}, {"Re:Lunch", "Re:Lunch"},
        {"Re: ", ""}, {"Are: you", "Are: you"}, {"", ""},
    };
    for (const auto &c : cases) EXPECT_STREQ(strip_re(c.in), c.out) << c.in;
}

TEST(ExportFields, PostingDate) {
    call_state_reset();
    static const char months[13][4] = {"?!?", "Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    memcpy(call.month_names, months, sizeof months);
    // The header's month-day-year becomes day, month name, year. Months 13 and 0 both fall back to
    // name 0, "?!?". The result is 20 characters wide even for the short date "03-1", so the
    // buffer needs 21 with its NUL.
    struct { const char *date, *time, *text; } cases[] = {
        {"03-17-90", "21:05", "17 Mar 90 21:05:00  "},
        {"12-01-99", "00:00", "01 Dec 99 00:00:00  "},
        {"13-01-90", "10:10", "01 ?!? 90 10:10:00  "},
        {"00-01-90", "10:10", "01 ?!? 90 10:10:00  "},
        {"03-1", "21:05", "1                   "},
    };
    for (const auto &c : cases) {
        uint8_t h[HEADER_SIZE] = {};
        // Header strings carry a length byte first and the characters after it, without a NUL.
        h[MH_DATE] = uint8_t(strlen(c.date));
        memcpy(h + MH_DATE + 1, c.date, strlen(c.date));
        h[MH_TIME] = uint8_t(strlen(c.time));
        memcpy(h + MH_TIME + 1, c.time, strlen(c.time));
        char out[21];
        posting_date_text(h, out, sizeof out);
        EXPECT_STREQ(out, c.text) << c.date;
    }
}

class Export : public MsgbaseTest {
protected:
    void SetUp() override {
        MsgbaseTest::SetUp();
        d.areas = {area(1, "General", "GENERAL"), area(5, "Netmail")};
        d.netmail_area = 5;
        d.zone = 1;
        defaults = {1, 5};
        d.caller.baud = 2400;
    }
    // Reads the bundle from disk, so output still held in an open stream has to be flushed or
    // closed before this is called.
    std::string bat() { return read_file("BAT1MAIL.VLT"); }
};

TEST_F(Export, BundleLayout) {
    bbs_message a = message(1, "Bob Jones", "Alice Walker");
    // Stripping must come before the cut to 25 characters. What remains is "Meeting about the
    // budget " with its trailing blank; cutting first would leave just 13 characters of the real
    // subject.
    a.subject = "Re: Re: re: Meeting about the budget plans";
    a.date = "03-17-90";
    a.time = "21:05";
    a.text = "Line one\rLine two\r";
    bbs_message b = message(1, "JOHN SMITH", "Carl");
    b.reply_to = 1;
    b.is_private = true;
    b.text = "Hi\r";
    d.messages = {a, b};
    start_call();
    pack();
    std::string head = RULE;
    head += "=  Tarnwick v 1.20  Offline Mail Bundle for the Veltrane Reader               =\r\n";
    head += CALLER_MODE;
    std::string block_a = "=-=-=-=-=-=-=\r\n"
                          "      To:  Bob Jones                  Message #:  1    \r\n"
                          "    From:  Alice Walker               Submitted:  17 Mar 90 21:05:00  \r\n"
                          " Subject:  Meeting about the budget      Status:  Public\r\n"
                          "Received:  No                             Group:  GENERAL (1)\r\n\r\n"
                          "Line one\r\nLine two\r\n";
    std::string block_b = "=-=-=-=-=-=-=\r\n"
                          "      To:  JOHN SMITH                 Message #:  2       Refer #:  1     \r\n"
                          "    From:  Carl                       Submitted:  01 Jan 90 12:00:00  \r\n"
                          " Subject:  Hello                         Status:  Private\r\n"
                          "Received:  ** New Message Read! **        Group:  GENERAL (1)\r\n\r\n"
                          "Hi\r\n";
    // Each block opens with a separator and one more closes the bundle, so a reader finds a
    // separator after every message.
    EXPECT_EQ(bat(), head + block_a + block_b + "=-=-=-=-=-=-=\r\n");
    auto idx = read_index();
    ASSERT_EQ(idx.size(), 2u);
    // The offset points at the "To:" line, behind the block's separator: three header lines of 81
    // bytes make 243, plus 15 for the separator gives 258. The second entry lies one whole block
    // further.
    EXPECT_EQ(idx[0].offset, 258u);
    EXPECT_EQ(idx[1].offset, 258u + block_a.size());
    EXPECT_EQ(idx[0].to_you, 0);
    EXPECT_EQ(idx[1].to_you, 1);
    EXPECT_EQ(idx[1].reply_to, 1);
    EXPECT_EQ(idx[1].area, 1);
    EXPECT_EQ(read_file("SUMMARY1.VLT"),
              "1     GENERAL    From: Alice Walker           Subj: Meeting about the budget \r\n"
              "2     GENERAL    From: Carl                   Subj: Hello\r\n");
    EXPECT_EQ(call.to_you_count, 1);
    EXPECT_EQ(call.selected_count, 2);
    EXPECT_FALSE(call.bundle_write_failed);
}

// The three header lines and the trailer of a bundle without messages, in
// both personalities and both reading modes.
TEST_F(Export, BundleHeaderLines) {
    // A user record of 0 selects the privileged line; the other cases use record 1 and get the
    // caller's line.
    struct { int personality; uint16_t record; const char *banner, *mode; } cases[] = {
        {PERSONALITY_TWK, 1, "=  Tarnwick v 1.20  Offline Mail Bundle for the Veltrane Reader               =\r\n",
         CALLER_MODE},
        {PERSONALITY_TWK, 0, "=  Tarnwick v 1.20  Offline Mail Bundle for the Veltrane Reader               =\r\n",
         PRIVILEGED_MODE},
        {PERSONALITY_BRL, 1, "=   Brelland v 1.20  Offline Mail Bundle for the Veltrane Reader              =\r\n",
         CALLER_MODE},
    };
    for (const auto &c : cases) {
        d.caller.user_record = c.record;
        start_call();
        call.personality = c.personality;
        pack("99\r");                   // above every message: nothing selected
        EXPECT_EQ(bat(), std::string(RULE) + c.banner + c.mode + SEPARATOR) << c.record << c.personality;
        // Closes this round's files before the next start_call opens its own.
        ds_close_all();
    }
}

// The "!" goes to the caller only for a message to him not yet received.
TEST_F(Export, ReceivedFieldAndMark) {
    // The name is matched without regard to case, and a message already received shows "Yes"
    // without a mark. The fields are padded to 25 characters, the width compared below.
    struct { const char *to; bool received; const char *field; bool mark; } cases[] = {
        {"JOHN SMITH", false, "** New Message Read! **  ", true},
        {"John Smith", true, "Yes                      ", false},
        {"All", true, "Yes                      ", false},
        {"All", false, "No                       ", false},
    };
    for (const auto &c : cases) {
        d.messages.push_back(message(1, c.to));
        d.messages.back().received = c.received;
    }
    d.caller.baud = 9600;                       // fast listing: no counter lines
    start_call();
    pack();
    std::string b = bat();
    size_t at = 0;
    for (const auto &c : cases) {
        // The label is 11 characters long, so the field starts at `at + 11`. The increment at the
        // end of the loop moves the next search past this hit, on to the following block.
        at = b.find("Received:  ", at);
        ASSERT_NE(at, std::string::npos);
        EXPECT_EQ(b.substr(at + 11, 25), c.field) << c.to;
        at++;
    }
    size_t marks = 0;
    // Counts every exclamation mark sent to the caller, so any new screen text containing one
    // would upset this test.
    for (char ch : fossil.sent) marks += ch == '!';
    EXPECT_EQ(marks, 1u);
}

TEST_F(Export, NetmailAddressLineByZone) {
    bbs_message own = message(5), other = message(5), echo = message(1);
    // The same zone as the system's own (1) gives the short form "100/7"; the other message, from
    // zone 2, gets "2:250/3". The third is in zone 2 as well but not in the netmail area, and gets
    // no address line.
    own.zone = 1;
    own.net = 100;
    own.node = 7;
    other.zone = 2;
    other.net = 250;
    other.node = 3;
    echo.zone = 2;
    own.text = other.text = echo.text = "\x01MSGID: x\r\x01" "EID: y\rBody\r";
    d.messages = {own, other, echo};
    start_call();
    pack();
    std::string b = bat();
    EXPECT_NE(b.find("Group:  NETMAIL (5)\r\n\r\nFROM-ADDRESS: 100/7\r\n\x01MSGID: x\r\n\x01" "EID: y\r\nBody\r\n"),
              std::string::npos);
    EXPECT_NE(b.find("Group:  NETMAIL (5)\r\n\r\nFROM-ADDRESS: 2:250/3\r\n"), std::string::npos);
    EXPECT_NE(b.find("Group:  GENERAL (1)\r\n\r\n\x01" "EID: y\r\nBody\r\n"), std::string::npos);
    // The GENERAL message is the last block, so searching from its group name to the end covers it
    // alone.
    EXPECT_EQ(b.find("FROM-ADDRESS", b.find("GENERAL (1)")), std::string::npos);
}

TEST_F(Export, LimitLowersHighMessage) {
    for (int i = 0; i < 5; i++) d.messages.push_back(message(1));
    start_call();
    call.message_limit = 3;
    pack();
    EXPECT_EQ(exported_numbers(), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(call.high_message, 3);
}

// Blocks beyond MSGTXT.BBS end the text; a to-name claiming 200 characters
// is read as its 35; nothing is read past either.
TEST_F(Export, BadBlocksAndLengths) {
    // The message with 60000 blocks has to be the last one: its text then runs straight into the
    // end of the file, where blocks of a later message would be taken as its own.
    bbs_message beyond = message(1), many = message(1), long_to = message(1, "Somebody");
    beyond.first_block = 5000;
    many.block_count = 60000;
    many.text = "Last message text\r";
    long_to.to_length_byte = 200;
    d.messages = {long_to, beyond, many};
    start_call();
    pack();
    std::string b = bat();
    EXPECT_NE(b.find("Message #:  2    \r\n"), std::string::npos);
    // A first block beyond the file gives an empty text: the blank line after the group is
    // followed directly by the next separator.
    EXPECT_NE(b.find("Group:  GENERAL (1)\r\n\r\n=-=-=-=-=-=-=\r\n      To:  All                        Message #:  3"),
              std::string::npos);
    EXPECT_NE(b.find("Last message text\r\n=-=-=-=-=-=-=\r\n"), std::string::npos);
    EXPECT_EQ(exported_numbers(), (std::vector<int>{1, 2, 3}));
}

// A header of no blocks has no text, wherever its first block points: the
// block there is another message's (here a private one the caller may not
// read, and the first message's).
TEST_F(Export, NoBlocksNoText) {
    bbs_message empty = message(1), secret = message(1, "Bob Jones"), pointing = message(1);
    empty.text = "";                        // 0 blocks at the end of MSGTXT.BBS, where the next text starts
    secret.is_private = true;
    secret.text = "Not for John\r";
    pointing.text = "";
    pointing.first_block = 0;
    d.messages = {message(1), empty, secret, pointing};
    start_call();
    pack();
    std::string b = bat();
    EXPECT_EQ(exported_numbers(), (std::vector<int>{1, 2, 4}));
    EXPECT_EQ(b.find("Not for John"), std::string::npos);
    for (int number : {2, 4}) {
        size_t at = b.find("Message #:  " + std::to_string(number) + " ");
        ASSERT_NE(at, std::string::npos);
        at = b.find("Group:  GENERAL (1)\r\n\r\n", at);
        EXPECT_EQ(b.substr(at, 38), "Group:  GENERAL (1)\r\n\r\n=-=-=-=-=-=-=\r\n") << number;
    }
    EXPECT_NE(b.find("Group:  GENERAL (1)\r\n\r\nSome text\r\n"), std::string::npos) << "message 1 keeps its own";
}

// A message whose block count runs past the end of MSGTXT.BBS leaves the
// stream at the end with its end-of-file mark set; another node then
// appends a message there, and its text is exported all the same.
TEST_F(Export, TextAppendedAfterAReadPastTheEnd) {
    bbs_message last = message(1);
    last.text = "Last block\r";
    last.block_count = 2;                   // one more than MSGTXT.BBS holds
    d.messages = {last};
    start_call();
    std::string text = read_file("MSGTXT.BBS");
    // export_message works on call.header, so the test loads the header by hand and skips the
    // selection that pack would run.
    memcpy(call.header, read_file("MSGHDR.BBS").data(), HEADER_SIZE);
    export_message();
    // Asserted because the rest of the test means nothing unless the stream really stands at the
    // end.
    ASSERT_EQ(ds_tell(call.msgtxt_file), int32_t(text.size()));

    bbs_message appended = message(1);
    appended.number = 2;
    std::string block(TEXT_BLOCK_SIZE, '\0');
    const char body[] = "Appended meanwhile\r";
    // The block starts as zeros and gets its used length and then the text, both without the
    // literal's NUL: 19 bytes.
    block[TB_USED] = char(sizeof body - 1);
    block.replace(TB_TEXT, sizeof body - 1, body);
    write_file("MSGTXT.BBS", text + block);
    // Blocks count from 0, so the old file's size in blocks is the number of the appended one: one
    // block before, hence block 1.
    std::string h = bbs_encode_header(appended, uint16_t(text.size() / TEXT_BLOCK_SIZE), 1);
    memcpy(call.header, h.data(), HEADER_SIZE);
    export_message();
    // The bundle is still open here, and bat() would miss what sits in the buffer.
    ds_flush(call.bat_file);
    EXPECT_NE(bat().find("Group:  GENERAL (1)\r\n\r\nAppended meanwhile\r\n"), std::string::npos) << bat();
}

TEST_F(Export, WriteErrorsAreRecorded) {
    for (int i = 0; i < 3; i++) d.messages.push_back(message(1));
    start_call();
    fault_files faults;
    // The disk fills up only after start_call, so the files are already open and it is the writes
    // of the pack that fail.
    faults.disk_space = 0;
    fault_files_scope scope(faults);
    pack();
    EXPECT_TRUE(call.bundle_write_failed);
}

TEST_F(Export, TimestampNotice) {
    start_call();
    announce_timestamp();
    std::string s = fossil.sent;
    // rfind from position 0 tests for a prefix. Of the date and time only the width is checked: 43
    // characters of notice, 19 of date and time, 2 for CR LF.
    ASSERT_EQ(s.rfind("Any new mail you read will be timestamped  ", 0), 0u) << s;
    // "%2d %-3.3s %02d  %2d:%02d:%02d" and CR LF
    ASSERT_EQ(s.size(), 43u + 19u + 2u) << s;
    EXPECT_EQ(s.substr(s.size() - 2), "\r\n");
}

}  // namespace

namespace {

// Headers with every length byte, block field and area number set wild,
// and a text file cut short: the scan and the pack go through to the
// trailer without reading outside a field or a buffer (the sanitizer build
// watches), and every message still gets its block.
class ExportBadInput : public MsgbaseTest {};

TEST_F(ExportBadInput, WildHeadersAndAShortTextFile) {
    d.areas = {area(1, "One"), area(2, "Two")};
    defaults = {1, 2};
    for (int i = 0; i < 24; i++) d.messages.push_back(message(1 + i % 2, i % 3 ? "All" : "JOHN SMITH"));
    // The base is written first and damaged on disk before anything opens it, which is why the
    // steps up to the pack are spelled out here in place of start_call.
    write_base();
    std::string hdr = read_file("MSGHDR.BBS"), txt = read_file("MSGTXT.BBS");
    const int wild[] = {MH_TO, MH_FROM, MH_SUBJECT, MH_DATE, MH_TIME};
    for (int i = 0; i < 24; i++) {
        char *h = hdr.data() + HEADER_SIZE * i;
        // A length byte of 255 claims more than any of these fields holds. The moduli 5, 4 and 6
        // differ so that the kinds of damage also meet in one header.
        h[wild[i % 5]] = char(0xFF);
        if (i % 4 == 1) put_le16(reinterpret_cast<uint8_t *>(h) + MH_FIRST_BLOCK, 0xFFFF);
        if (i % 4 == 2) put_le16(reinterpret_cast<uint8_t *>(h) + MH_BLOCK_COUNT, 0xFFFF);
        // Hits messages 5, 11, 17 and 23, counted from 0: 5 and 17 get area 0, 11 and 23 get area
        // 201. That leaves 20 of the 24 for the index.
        if (i % 6 == 5) h[MH_AREA] = char(i % 12 == 5 ? 0 : 201);
    }
    write_file("MSGHDR.BBS", hdr);
    write_file("MSGTXT.BBS", txt.substr(0, txt.size() - 300));
    take_caller();
    call.msgtxt_file = ds_open("MSGTXT.BBS", "rb");
    call.msgtoidx_file = ds_open("MSGTOIDX.BBS", "r+b");
    load_area_table();
    read_message_range();
    compute_80_percent_mark();
    for (int a : defaults) call.area_table[a].default_group = 1;
    compute_default_start();
    compute_message_limit();
    call.bat_file = ds_open("BAT1MAIL.VLT", "wb");
    call.idx_file = ds_open("MAIL1IDX.VLT", "wb");
    call.summary_file = ds_open("SUMMARY1.VLT", "wt");
    fossil.remote_keys = "\r";
    header_scan();
    pack("0\r");
    std::string b = read_file("BAT1MAIL.VLT");
    // The separator is 15 bytes with its CR LF. Finding it at the very end shows that the pack ran
    // through to its trailer.
    EXPECT_EQ(b.substr(b.size() - 15), SEPARATOR);
    EXPECT_EQ(read_index().size(), 20u);        // four headers lie in no area
}

}  // namespace
