// The feed from the export to the packet writers: every message, line and
// end reaches each writer in the export's order with its bytes, whether a
// worker hands the records on (the real file table) or the export's thread
// does (a test's table), across many buffers' worth of records, and when
// the run ends in the middle of the pack the closing step hands on what
// had been fed before anything closes.
#include "tests/harness/unit.h"
#include "tests/harness/fault_files.h"
#include "offline/offline.h"
#include "common/bytes.h"
#include "common/closing_steps.h"
#include "common/call_state.h"
#include "msgbase/hudson.h"
#include "msgbase/msgbase.h"
#include <optional>
#include <string>

namespace {

std::string seen;               // what the recording writer was given
int ends;

void rec_begin() {}
// A message as a line of text: its place, number, area, to-caller mark and
// subject bytes.
std::string message_text(uint16_t place, const uint8_t *header, bool to_caller) {
    std::string t = "M";
    t += std::to_string(place);
    t += '/';
    t += std::to_string(hdr_number(header));
    t += '/';
    t += std::to_string(hdr_area(header));
    if (to_caller) t += '!';
    t += '/';
    t.append(reinterpret_cast<const char *>(header + MH_SUBJECT), size_t(MH_SUBJECT_FIELD));
    t += '\n';
    return t;
}

void rec_message(const offline_message &m) { seen += message_text(m.number, m.header, m.to_caller); }
void rec_line(const char *text, size_t len) {
    seen += 'L';
    seen.append(text, len);
    seen += '\n';
}
void rec_message_end() { seen += "E\n"; }
void rec_end() { ends++; }
void rec_pattern(char *out, size_t size) { snprintf(out, size, "TWKREC1\\*.*"); }
void rec_remove() {}
const packet_writer recording = {rec_begin, rec_message, rec_line, rec_message_end, rec_end, rec_pattern,
                                 rec_remove, "TWKREC1"};

// Feeds `messages` messages as the export does and returns what a writer
// must have been given: their headers, lines of every length up to a
// whole line and past it, an empty line, and their ends.
std::string feed_messages(int messages) {
    std::string want;
    for (int i = 1; i <= messages; i++) {
        uint8_t header[HEADER_SIZE] = {};
        put_le16(header + MH_NUMBER, uint16_t(1000 + i));
        header[MH_AREA] = uint8_t(1 + i % 7);
        header[MH_SUBJECT] = 72;
        for (int k = 1; k < MH_SUBJECT_FIELD; k++) header[MH_SUBJECT + k] = uint8_t('A' + (i + k) % 26);
        bool to_caller = i % 3 == 0;
        call.feed->message(header, to_caller);
        want += message_text(uint16_t(i), header, to_caller);
        std::string lines[] = {std::string(size_t(i % 97), char('a' + i % 26)), "", std::to_string(i)};
        for (const std::string &l : lines) {
            call.feed->line(l.data(), l.size());
            want += 'L';
            want += l;
            want += '\n';
        }
        call.feed->message_end();
        want += "E\n";
    }
    return want;
}

class PacketFeed : public DoorTest {
protected:
    void SetUp() override {
        DoorTest::SetUp();
        seen.clear();
        ends = 0;
        offline_add_writer(&recording);
    }
};

TEST_F(PacketFeed, EveryRecordReachesTheWriterInOrder) {
    struct feed_case { const char *name; bool test_table; int messages; };
    const feed_case cases[] = {
        {"one message: no buffer", false, 1},
        {"many buffers, worker", false, 3000},
        {"many buffers, test file table", true, 3000},
    };
    for (const feed_case &c : cases) {
        SCOPED_TRACE(c.name);
        seen.clear();
        ends = 0;
        fault_files faults;
        std::optional<fault_files_scope> table;
        if (c.test_table) table.emplace(faults);
        offline_begin_pack();
        ASSERT_NE(call.feed, nullptr);
        std::string want = feed_messages(c.messages);
        offline_end_pack();
        EXPECT_EQ(ends, 1);
        EXPECT_TRUE(seen == want) << "the writer was given " << seen.size() << " bytes of records, "
                                  << want.size() << " were fed";
        EXPECT_EQ(offline_message_count(), c.messages);
    }
}

// A lost carrier in the middle of the pack: the closing steps run from the
// first, and the writer has been given every message fed before its files
// would close; the pack's end never came.
TEST_F(PacketFeed, ClosingStepsHandOnWhatWasFed) {
    offline_begin_pack();
    std::string want = feed_messages(2500);
    run_closing_steps();
    EXPECT_TRUE(seen == want) << "the writer was given " << seen.size() << " bytes of records, " << want.size()
                              << " were fed";
    EXPECT_EQ(ends, 0);
}

}  // namespace
