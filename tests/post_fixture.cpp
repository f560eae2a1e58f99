// The poster's tests' fixture (post_fixture.h).
#include "tests/post_fixture.h"

// ctx must be the vector given to post_begin together with this callback; outcomes are appended in
// the order they are reported.
void keep_outcome(void *ctx, const new_message &, uint16_t number, post_status st) {
    static_cast<std::vector<post_outcome> *>(ctx)->push_back({number, st});
}

// Only fills d, boards alternating 1, 2, 1, 2, 1; a test may still change it before start() writes
// the base.
void PostTest::SetUp() {
    MsgbaseTest::SetUp();
    d.areas = {area(1, "General"), area(2, "Echo One", "ECHO_ONE")};
    d.zone = 2;
    d.net = 250;
    d.node_number = 7;
    for (int i = 0; i < 5; i++) d.messages.push_back(message(1 + i % 2));
    // The highest number is now 40, so a batch of three becomes #41 to #43.
    d.messages[4].number = 40;      // numbers with a gap
}

void PostTest::start() {
    write_base();
    take_caller();
    load_area_table();
}

new_message PostTest::reply(const std::string &text, uint8_t area, const char *to) {
    new_message m = {};
    m.area = area;
    m.attr = MA_LOCAL;
    str_copy(m.to, sizeof m.to, to);
    str_copy(m.from, sizeof m.from, "JOHN SMITH");
    str_copy(m.subject, sizeof m.subject, "Re: Hello");
    str_copy(m.date, sizeof m.date, "12-25-26");
    str_copy(m.time, sizeof m.time, "18:30");
    // Borrowed, not copied: the string behind text must outlive the message and its posting.
    m.text = reinterpret_cast<const uint8_t *>(text.data());
    m.text_len = uint32_t(text.size());
    return m;
}

std::vector<post_outcome> PostTest::post_all(const std::vector<new_message> &m, const post_companion *c) {
    std::vector<post_outcome> got;
    post_session s;
    if (post_begin(&s, keep_outcome, &got) != POST_OK) return got;
    for (const new_message &one : m) post_message(&s, one, c);
    post_end(&s);
    return got;
}

// *number is set only when exactly one outcome was reported; on the early returns it keeps its old
// value.
post_status PostTest::post(const std::string &text, uint16_t *number, const post_companion *c) {
    std::vector<post_outcome> got;
    post_session s;
    post_status st = post_begin(&s, keep_outcome, &got);
    if (st != POST_OK) return st;
    post_message(&s, reply(text), c);
    post_end(&s);
    if (got.size() != 1) return POST_FAILED;
    *number = got[0].number;
    return got[0].status;
}

// An empty session is enough, as post_begin does the recovery before any message is handed over.
void PostTest::next_poster() {
    post_session s;
    ASSERT_EQ(post_begin(&s), POST_OK);
    post_end(&s);
}

// The bar after each file keeps bytes that moved from one file to the next from comparing equal.
std::string PostTest::base_bytes() {
    std::string all;
    for (const char *f : {"MSGHDR.BBS", "MSGTXT.BBS", "MSGIDX.BBS", "MSGTOIDX.BBS", "MSGINFO.BBS"})
        all += read_file(f) + "|";
    return all;
}

// With lines = 3 each line is 60 + 7 + 1 = 68 bytes, 204 in all.
std::string long_text(int lines, char fill) {
    std::string t;
    for (int i = 0; i < lines; i++) t += std::string(60, fill) + " line " + std::to_string(i) + "\r";
    return t;
}
