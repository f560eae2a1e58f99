// A raw telnet connection's bytes through the line's codec: the caller's
// input decoded in the chunks it arrives in (commands, option requests and
// subnegotiations removed, answers queued), and the door's text encoded
// back.  Input: byte 0 chooses the chunk size and the CR folding, the rest
// is the received stream.
#include "platform/telnet_codec.h"
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    telnet_codec t;
    telnet_codec_start(&t);
    t.fold_cr = data[0] & 0x80;
    size_t chunk = (data[0] & 0x7F) + 1;
    std::vector<uint8_t> out(chunk), sent(2 * chunk);
    for (size_t at = 1; at < size; at += chunk) {
        size_t n = size - at < chunk ? size - at : chunk;
        size_t got = telnet_decode(&t, data + at, n, out.data());
        if (got > n || t.reply_len > TN_REPLY_SIZE) abort();
        if (telnet_encode(&t, out.data(), got, sent.data(), true) > 2 * got) abort();
        t.reply_len = 0;        // the replies went out
    }
    return 0;
}
