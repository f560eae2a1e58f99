// MSGHDR.BBS at start-up, the default start message, the header scan's
// counts and listings, the availability list and the message limit.
#include "tests/msgbase_fixture.h"
#include "msgbase/hudson.h"

namespace {

// Checks what the door learns from the message headers: the number range, the start message,
// new-message counts, listings and the message limit. The HeaderScan tests describe a message base
// in d, bring a call up on it with start_call(), and most then run scan() and compare the counters
// in call, SUMMARY1.VLT and the bytes sent. The table tests DefaultStart and MessageLimit need no
// files: they reset the call state for each row, fill in the inputs and call one function.
class HeaderScan : public MsgbaseTest {
protected:
    // Appends to d.messages, so successive calls build up the header file in call order, also
    // across areas.
    void numbered(std::initializer_list<int> numbers, int in_area = 1) {
        for (int n : numbers) {
            bbs_message m = message(in_area);
            m.number = uint16_t(n);
            d.messages.push_back(m);
        }
    }
    // Builds one availability entry with fixed widths: count 3, area 2, tag padded to 16. entry(1,
    // 2, "TWO") starts "  1 in Group  2 TWO".
    static std::string entry(int count, int area, const char *tag) {
        char text[64];
        snprintf(text, sizeof text, "%3d in Group %2d %-16s", count, area, tag);
        return text;
    }
    // The Enter key is queued before the scan because the pause reads it from the script. The
    // summary is closed afterwards so that a test can read the complete file.
    void scan() {
        fossil.remote_keys = "\r";          // the pause after the listing
        header_scan();
        ds_closep(&call.summary_file);
    }
};

TEST_F(HeaderScan, FirstAndLastNumbers) {
    numbered({5, 6, 9});
    start_call();
    EXPECT_EQ(call.low_message, 5);
    EXPECT_EQ(call.high_message, 9);
    EXPECT_EQ(call.header_count, 3);
}

TEST_F(HeaderScan, FinalHeaderCutShortIsNotTheLast) {
    numbered({1, 2, 3, 4});
    // The cut leaves three whole headers and part of a fourth. The partial one is neither counted
    // nor used as the highest number, so both results are 3.
    d.msghdr_cut = 50;
    start_call();
    EXPECT_EQ(call.low_message, 1);
    EXPECT_EQ(call.high_message, 3);
    EXPECT_EQ(call.header_count, 3);
}

TEST_F(HeaderScan, EmptyHeaderFileGivesZeros) {
    start_call();
    EXPECT_EQ(call.low_message, 0);
    EXPECT_EQ(call.high_message, 0);
    EXPECT_EQ(call.pct80_message, 0);
}

TEST_F(HeaderScan, MissingHeaderFileEndsWithCode14) {
    d.omit = {"MSGHDR.BBS"};
    write_base();
    take_caller();
    // The steps are called one by one here, so that only the header read runs inside exit_code_of.
    EXPECT_EQ(exit_code_of([] { read_message_range(); }), 14);
    EXPECT_EQ(fossil.sent, "\r\nE r r o r  14  -  Unable to open 'MSGHDR.BBS' with Read/Write Access!\r\n\n");
}

// The start is the lowest pointer of the default areas plus one, raised to the first message if it
// falls below it: pointers 40 and 20 give 21, while pointer 0 with a first message of 50 gives 50.
// With per_area false the pointer in the user record is used instead, so 30 gives 31.
TEST(DefaultStart, FromPointersUsersAndThe80PercentCap) {
    struct {
        const char *what;
        bool per_area;
        uint16_t p3, p7, p5, users;
        int32_t record_pos;
        uint16_t pct80, low;
        uint16_t lowest, start;
    } cases[] = {
        {"lowest default pointer", true, 40, 20, 1, 0, 0, 0, 1, 20, 21},
        {"users pointer", false, 40, 20, 1, 30, 0, 0, 1, 30, 31},
        {"below the first message", true, 0, 0, 0, 0, 0, 0, 50, 0, 50},
        {"new caller capped to 80%", true, 95, 95, 0, 0, -1, 80, 1, 95, 80},
        {"new caller below 80% keeps", true, 40, 20, 0, 0, -1, 80, 1, 20, 21},
        {"known caller not capped", true, 95, 95, 0, 0, 0, 80, 1, 95, 96},
        {"no 80% message", true, 95, 95, 0, 0, -1, 0, 1, 95, 96},
        {"pointer at the top", true, 100, 100, 0, 0, 0, 0, 1, 100, 101},
    };
    for (const auto &c : cases) {
        call_state_reset();
        call.high_message = 100;
        call.low_message = c.low;
        call.config_bbs[CFG_LASTREAD_SWITCH] = c.per_area;
        for (int a : {3, 5, 7, 9}) str_copy(call.area_table[a].short_name, 18, "Area");
        call.area_table[3].default_group = call.area_table[7].default_group = 1;
        call.area_table[8].default_group = 1;      // no such area: its pointer 0 does not count
        // Pointers are stored from index 0 for area 1, so last_read[2] belongs to area 3. Area 5
        // is no default group, so its pointer 1 does not pull the minimum below 20.
        call.last_read[2] = c.p3;
        call.last_read[6] = c.p7;
        call.last_read[4] = c.p5;
        put_le16(call.user_record + UR_LAST_READ, c.users);
        // A position of -1 stands for a caller without a record, and only then does the 80% cap
        // apply: pointer 95 would start at 96 but is brought down to 80. With position 0 it stays
        // 96.
        call.record_pos = c.record_pos;
        call.pct80_message = c.pct80;
        compute_default_start();
        EXPECT_EQ(call.lowest_last_read, c.lowest) << c.what;
        EXPECT_EQ(call.start_message, c.start) << c.what;
    }
}

// Pointer 3 in area 1: messages 3 to 6 are new (equal counts); headers of
// areas 0 and 250 count nowhere; a private message to another counts too.
TEST_F(HeaderScan, CountsNewMessagesPerArea) {
    d.areas = {area(1, "One"), area(2, "Two"), area(3, "Three")};
    defaults = {1, 2, 3};
    numbered({1, 2, 3, 4, 5});
    d.messages.push_back(message(1, "Somebody Else"));
    d.messages.back().is_private = true;
    numbered({7, 8}, 2);
    numbered({9}, 0);
    numbered({10}, 250);
    d.users[1].last_read[0] = 3;
    // Message 7 is below this pointer and 8 equals it, so area 2 has one new message.
    d.users[1].last_read[1] = 8;
    start_call();
    scan();
    EXPECT_EQ(call.area_table[1].new_count, 4);
    EXPECT_EQ(call.area_table[2].new_count, 1);
    EXPECT_EQ(call.area_table[0].new_count, 0);
    EXPECT_EQ(call.total_new, 5);
    EXPECT_EQ(call.available_count, 5);
    EXPECT_EQ(call.scan_start, 1);
}

// New messages to the caller are listed whatever the area; older ones, and
// his own, are not; a deleted one is.
TEST_F(HeaderScan, ListsNewMessagesAddressedToTheCaller) {
    d.areas = {area(1, "One"), area(2, "Two", "TWO_TAG")};
    // Message 1 matches the name despite its case but lies below the area's pointer of 2. Message
    // 3 comes from the caller himself. That leaves 2 and 4 for the listing.
    d.messages = {message(1, "john smith"), message(2, "JOHN SMITH", "A Very Long Sender Name Of 30c"),
                  message(2, "JOHN SMITH", "JOHN SMITH"), message(1, "JOHN SMITH")};
    d.messages[3].deleted = true;
    d.users[1].last_read[0] = 2;
    defaults = {1, 2};
    start_call();
    scan();
    std::string listing = "Mesg# 2 in Group 2 (TWO_TAG) From A Very Long Sender Name  \r\n"
                          "Mesg# 4 in Group 1 (ONE) From Alice Walker             \r\n";
    // Message 3 is missing from the listing but still counts as available, which gives area 2 its
    // count of 2. The file has CR LF pairs where the caller gets CR LF LF.
    EXPECT_EQ(read_file("SUMMARY1.VLT"), "\r\n\r\nMessage(s) Addressed to You:\r\n\r\n" + listing +
                                             "\r\n\r\nNumber of messages available (by group)\r\n\r\n" +
                                             entry(1, 1, "ONE") + "       " + entry(2, 2, "TWO_TAG") + "\r\n");
    EXPECT_NE(fossil.sent.find("\r\n\nMessage(s) Addressed to You:\r\n\n" + listing + "\r\nPress <ENTER> to Continue... "),
              std::string::npos)
        << fossil.sent;
}

// Three areas with new messages: two entries, then one; the summary ends
// the list with a line end, the caller gets none.
TEST_F(HeaderScan, AvailabilityListTwoPerLine) {
    d.areas = {area(1, "One"), area(2, "Two"), area(4, "Four")};
    numbered({1, 2}, 1);
    numbered({3}, 2);
    numbered({4}, 4);
    defaults = {1};
    start_call();
    scan();
    // The first entry of a line is followed by seven blanks, the second by a line end. The odd
    // third entry keeps its blanks although nothing follows it.
    std::string entries = entry(2, 1, "ONE") + "       " + entry(1, 2, "TWO") + "\r\n" + entry(1, 4, "FOUR") + "       ";
    EXPECT_EQ(read_file("SUMMARY1.VLT"),
              "\r\n"                      // nothing addressed to the caller
              "\r\n\r\nNumber of messages available (by group)\r\n\r\n" + entries + "\r\n");
    EXPECT_EQ(fossil.sent, "\r\nOne moment please - Scanning message headers..."
                           ".\r\nNumber of messages available (by group)\r\n\n" + entries);
}

// Start 91 lies past the 80% message (80): the scan reads from header 80 on,
// 12 headers and one dot, instead of 91 headers and three.
TEST_F(HeaderScan, StartPastThe80PercentMessageSeeksThere) {
    d.areas = {area(1, "One")};
    for (int n = 1; n <= 100; n++) numbered({n});
    d.users[1].last_read[0] = 90;
    defaults = {1};
    // For a known caller the 80% cap is not applied, so the start stays at 91 and really lies past
    // message 80.
    known_caller = true;
    start_call();
    ASSERT_EQ(call.start_message, 91);
    ASSERT_EQ(call.pct80_message, 80);
    scan();
    // Headers are 187 bytes long and the first is at offset 0, so this is the position just after
    // header 91.
    EXPECT_EQ(call.scan_start_pos, 91 * 187);
    // Messages 91 to 100 count. Message 90 equals the pointer, which is enough in
    // CountsNewMessagesPerArea, but here it lies below the start message.
    EXPECT_EQ(call.area_table[1].new_count, 10);
    std::string head = "\r\nOne moment please - Scanning message headers...";
    // Two characters more than the head take in the dot and the CR; a second dot would stand where
    // the CR is expected.
    EXPECT_EQ(fossil.sent.substr(0, head.size() + 2), head + ".\r");
}

// The limit is rate times minutes, capped: 1200 baud gives 15 a minute, and 38400 gives 480, so
// 137 minutes make 65760, cut to 995. A Limit of -1 acts as 65535. Text after the number is
// ignored and negative minutes give 0.
TEST(MessageLimit, RateTimesMinutesCappedToLimit) {
    struct { uint16_t baud; const char *minutes; bool privileged; int16_t limit; uint16_t want; } cases[] = {
        {1200, "1", false, 995, 15},
        {38400, "137", false, 995, 995},        // 65760 does not wrap to 224
        {38400, "137", false, -1, 65535},
        {14400, "10", false, 995, 50},
        {0, "20", false, 995, 995},
        {0, "10", false, 995, 600},
        {2400, "-5", false, 995, 0},
        {9600, "60 minutes", false, 500, 500},
        {300, "60", true, 200, 200},
    };
    for (const auto &c : cases) {
        call_state_reset();
        call.caller_baud = c.baud;
        str_copy(call.line12, sizeof call.line12, c.minutes);
        call.privileged = c.privileged;
        call.Limit = c.limit;
        compute_message_limit();
        EXPECT_EQ(call.message_limit, c.want) << c.baud << " " << c.minutes;
    }
    // These rates are baud / 80, so 19200 gives 240. 57600 does not follow that rule and gets 5,
    // as 14400 does in the table above, where 10 minutes give 50.
    EXPECT_EQ(messages_per_minute(19200), 240);
    EXPECT_EQ(messages_per_minute(4800), 60);
    EXPECT_EQ(messages_per_minute(57600), 5);
}

}  // namespace
