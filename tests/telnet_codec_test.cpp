// The door's telnet codec on its own: what decoding keeps and answers
// (commands, subnegotiations, IAC IAC, CR folding, sequences split across
// reads), what encoding sends (0xFF doubled, CR NUL while not binary), and
// that option requests are answered once per change and never loop.
#include "platform/telnet_codec.h"
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

// Taking ints lets the tables write 255 without a cast, and appending one at a time keeps a 0 byte
// where a C string would end.
std::string bytes(std::initializer_list<int> b) {
    std::string s;
    for (int c : b) s += char(c);
    return s;
}

// Decodes `in` cut into pieces at `cuts`; returns the data, and the replies
// (beyond the opening requests) in *replies.
std::string decode(telnet_codec *t, const std::string &in, const std::vector<size_t> &cuts,
                   std::string *replies = nullptr) {
    std::string out;
    size_t at = 0;
    std::vector<size_t> ends = cuts;
    // The end of the input closes the last piece, so empty cuts decode everything in one call.
    // Cuts must ascend and stay within the input, or end - at would wrap.
    ends.push_back(in.size());
    for (size_t end : ends) {
        // The spare byte keeps the buffer non-empty when a piece has no bytes.
        std::vector<uint8_t> buf(end - at + 1);
        size_t n = telnet_decode(t, reinterpret_cast<const uint8_t *>(in.data() + at), end - at, buf.data());
        out.append(reinterpret_cast<const char *>(buf.data()), n);
        at = end;
    }
    // The reply is copied but not cleared; whoever decodes again on the same codec resets
    // reply_len first, as the flood test does.
    if (replies) *replies = std::string(reinterpret_cast<const char *>(t->reply), t->reply_len);
    return out;
}

// Drops the opening requests as if they had been sent. They still await an answer, so a later
// agreement counts as one, and reply then holds only what decoding adds.
telnet_codec started() {
    telnet_codec t;
    telnet_codec_start(&t);
    t.reply_len = 0;
    return t;
}

TEST(TelnetCodec, OpensWithBinaryEchoAndSga) {
    telnet_codec t;
    telnet_codec_start(&t);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(t.reply), t.reply_len),
              bytes({255, 251, 0, 255, 251, 1, 255, 251, 3, 255, 253, 0, 255, 253, 3}));
    // Asking is not enough: both directions stay non-binary until the other side agrees.
    EXPECT_FALSE(telnet_binary_out(&t));
    EXPECT_FALSE(telnet_binary_in(&t));
}

// Cuts are byte offsets where one read ends and the next begins. In the split SB row, 5, 6 and 9
// fall before the doubled 255, between its two halves and before the closing IAC, so the decoder
// must carry its place across calls.
TEST(TelnetCodec, DecodeTable) {
    struct row {
        const char *what;
        std::string in;
        std::vector<size_t> cuts;
        bool fold;
        std::string out;
    } rows[] = {
        {"plain", "ABC\x01\x7f\x80\xfe", {}, true, "ABC\x01\x7f\x80\xfe"},
        {"IAC IAC", bytes({'a', 255, 255, 'b'}), {}, true, bytes({'a', 255, 'b'})},
        {"IAC IAC split", bytes({'a', 255, 255, 'b'}), {2}, true, bytes({'a', 255, 'b'})},
        {"IAC IAC IAC IAC", bytes({255, 255, 255, 255}), {1, 3}, true, bytes({255, 255})},
        {"option split after IAC", bytes({'x', 255, 251, 24, 'y'}), {2}, true, "xy"},
        {"option split before the option", bytes({'x', 255, 251, 24, 'y'}), {3}, true, "xy"},
        {"NOP, GA, AYT, IP", bytes({'a', 255, 241, 255, 249, 255, 246, 255, 244, 'b'}), {}, true, "ab"},
        {"SB ... SE", bytes({'a', 255, 250, 31, 0, 80, 0, 24, 255, 240, 'b'}), {}, true, "ab"},
        {"SB with IAC IAC inside, split", bytes({'a', 255, 250, 31, 0, 255, 255, 0, 24, 255, 240, 'b'}), {5, 6, 9},
         true, "ab"},
        {"SB whose SE is lost ends at the next command", bytes({255, 250, 24, 'v', 't', 255, 251, 3, 'k'}), {}, true,
         "k"},
        {"CR NUL", "a\r\0b"s, {}, true, "a\rb"},
        {"CR LF", "a\r\nb", {}, true, "a\rb"},
        {"CR NUL split", "a\r\0b"s, {2}, true, "a\rb"},
        {"CR LF split", "a\r\nb", {2}, true, "a\rb"},
        {"CR CR LF", "\r\r\n", {}, true, "\r\r"},
        {"lone LF and NUL stay", "\n\0a"s, {}, true, "\n\0a"s},
        {"CR IAC IAC", bytes({'\r', 255, 255}), {}, true, bytes({'\r', 255})},
        {"no folding for a child's line", "a\r\0b\r\nc"s, {3}, false, "a\r\0b\r\nc"s},
    };
    for (const row &r : rows) {
        // A fresh codec for each row, since a pending CR or an open subnegotiation would otherwise
        // leak into the next.
        telnet_codec t = started();
        t.fold_cr = r.fold;
        EXPECT_EQ(decode(&t, r.in, r.cuts), r.out) << r.what;
    }
}

// A CR counts as lone unless LF follows it in the same input. In the third row the CR before b and
// the one at the very end each gain a NUL, while the CR before LF stays as it is.
TEST(TelnetCodec, EncodeTable) {
    struct row {
        const char *what;
        bool binary_out, nvt_cr;
        std::string in, out;
    } rows[] = {
        {"0xFF doubled", true, true, bytes({'a', 255, 'b', 255, 255}), bytes({'a', 255, 255, 'b', 255, 255, 255, 255})},
        {"binary: CR as it is", true, true, "a\rb\r\n\r", "a\rb\r\n\r"},
        {"not binary: lone CR is CR NUL", false, true, "a\rb\r\n\r", "a\r\0b\r\n\r\0"s},
        {"not binary: LF CR (a text the door sends)", false, true, "\n\r", "\n\r\0"s},
        {"child's line: no CR NUL", false, false, bytes({'\r', 'x', 255}), bytes({'\r', 'x', 255, 255})},
    };
    for (const row &r : rows) {
        telnet_codec t = started();
        // Sets the agreed state directly instead of negotiating it; only our own side matters for
        // what we send.
        if (r.binary_out) t.us[TELOPT_BINARY] = TNQ_YES;
        // The worst case is two bytes out for each one in: a doubled 0xFF or a CR with its NUL.
        std::vector<uint8_t> out(2 * r.in.size());
        size_t n = telnet_encode(&t, reinterpret_cast<const uint8_t *>(r.in.data()), r.in.size(), out.data(), r.nvt_cr);
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(out.data()), n), r.out) << r.what;
    }
}

// The caller's answers to our requests agree without a reply; other
// requests are refused; nothing is answered twice.
TEST(TelnetCodec, NegotiationAnswersOnlyChanges) {
    // An answer depends on the remembered state. After DONT 0 our offer of binary is dropped in
    // silence, so a later DO 0 is a change and gets WILL 0. After DO 0 the first DONT 0 gets WONT
    // 0 and the second gets nothing.
    struct row {
        const char *what;
        std::string in, replies;
    } rows[] = {
        {"agreement to our requests", bytes({255, 253, 0, 255, 251, 0, 255, 253, 1, 255, 253, 3, 255, 251, 3}), ""},
        {"repeated agreement", bytes({255, 253, 0, 255, 253, 0, 255, 251, 0, 255, 251, 0}), ""},
        {"unknown options refused once", bytes({255, 251, 24, 255, 251, 24, 255, 253, 31, 255, 253, 31}),
         bytes({255, 254, 24, 255, 252, 31})},
        {"he may not echo to us", bytes({255, 251, 1}), bytes({255, 254, 1})},
        {"refused binary, then asked again", bytes({255, 254, 0, 255, 253, 0}), bytes({255, 251, 0})},
        {"switched off after agreement", bytes({255, 253, 0, 255, 254, 0, 255, 254, 0}), bytes({255, 252, 0})},
        {"WONT for an option never on", bytes({255, 252, 24, 255, 254, 24}), ""},
    };
    for (const row &r : rows) {
        telnet_codec t = started();
        std::string replies;
        // Negotiation must leave no byte in the caller's data.
        EXPECT_EQ(decode(&t, r.in, {}, &replies), "") << r.what;
        EXPECT_EQ(replies, r.replies) << r.what;
    }
    telnet_codec t = started();
    // DO 0 lets us send binary, WILL 0 announces that the caller will; each opens one direction.
    decode(&t, bytes({255, 253, 0, 255, 251, 0}), {});
    EXPECT_TRUE(telnet_binary_out(&t));
    EXPECT_TRUE(telnet_binary_in(&t));
}

// Two codecs wired back to back, each answering what the other sends: the
// exchange settles (nothing left to say) within a few rounds.
TEST(TelnetCodec, TwoDoorsTalkingToEachOtherSettle) {
    telnet_codec a, b;
    telnet_codec_start(&a);
    telnet_codec_start(&b);
    std::vector<uint8_t> out(TN_REPLY_SIZE);
    int rounds = 0;
    while ((a.reply_len || b.reply_len) && rounds < 10) {
        // Both replies are copied and cleared before either side decodes, because decoding writes
        // new answers into the same buffers. The messages thus cross on the wire, as with two real
        // doors opening at once.
        std::string from_a(reinterpret_cast<const char *>(a.reply), a.reply_len);
        std::string from_b(reinterpret_cast<const char *>(b.reply), b.reply_len);
        a.reply_len = b.reply_len = 0;
        telnet_decode(&b, reinterpret_cast<const uint8_t *>(from_a.data()), from_a.size(), out.data());
        telnet_decode(&a, reinterpret_cast<const uint8_t *>(from_b.data()), from_b.size(), out.data());
        rounds++;
    }
    // Ten rounds is also where the loop gives up, so a smaller count means both sides fell silent.
    EXPECT_LT(rounds, 10);
    EXPECT_TRUE(telnet_binary_out(&a));
    EXPECT_TRUE(telnet_binary_in(&b));
}

// Requests for every option, both ways, flipped thousands of times, with
// data among them: the data comes through whole and the answers stay few.
TEST(TelnetCodec, FloodOfRequestsGetsBoundedAnswers) {
    // One codec serves all rounds, so any limit on answers has to hold over the whole flood.
    telnet_codec t = started();
    std::string in, want;
    size_t answered = 0;
    for (int round = 0; round < 2000; round++) {
        // Every seventh option gives 37 per round, each with two requests: DO and WILL in even
        // rounds, DONT and WONT in odd ones.
        for (int opt = 0; opt < 256; opt += 7) {
            in += bytes({255, round % 2 ? 254 : 253, opt, 255, round % 2 ? 252 : 251, opt});
        }
        in += char('a' + round % 26);
        want += char('a' + round % 26);
        std::string replies;
        // The letter follows the requests, so getting it alone shows that they were all consumed
        // and the decoder was back in plain data.
        EXPECT_EQ(decode(&t, in, {}, &replies), std::string(1, want.back()));
        answered += t.reply_len;
        t.reply_len = 0;
        in.clear();
    }
    // Two directions of 256 options at 3 bytes each make 1536, plus an allowance that scales with
    // TN_MAX_CHANGES. Answering all 148000 requests would take 444000 bytes.
    EXPECT_LE(answered, size_t(2 * 256 * 3 + 4 * TN_MAX_CHANGES * 3));
}

}  // namespace
