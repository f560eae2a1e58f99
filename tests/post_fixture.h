// The poster's tests' fixture: a small base of five messages in two boards
// (with a gap in the numbers), replies to post, and posts in a session of
// their own with what became of each.
#pragma once
#include "tests/msgbase_fixture.h"
#include "tests/harness/base_check.h"
#include "tests/harness/dying_writes.h"
#include "msgbase/hudson.h"
#include "msgbase/post_journal.h"
#include "platform/dos.h"
#include <string>
#include <vector>

// What post_begin's report told of each message, in order.
struct post_outcome {
    uint16_t number;
    post_status status;
};
void keep_outcome(void *ctx, const new_message &m, uint16_t number, post_status st);

class PostTest : public MsgbaseTest {
protected:
    void SetUp() override;
    void start();
    static new_message reply(const std::string &text, uint8_t area = 1, const char *to = "Alice Walker");
    // One message in a session of its own: its outcome (the session's when
    // post_begin refused).
    post_status post(const std::string &text, uint16_t *number, const post_companion *c = nullptr);
    // Several in one session: their outcomes (empty when post_begin refused).
    std::vector<post_outcome> post_all(const std::vector<new_message> &m, const post_companion *c = nullptr);
    // What the next poster does first: finish or undo a batch left half done.
    void next_poster();
    std::string base_bytes();
};

std::string long_text(int lines, char fill);
