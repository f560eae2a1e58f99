// The telnet line's decoder on arbitrary bytes from the caller, cut into
// reads where the first byte says: data never grows, the answers stay
// bounded, and whatever the codec encodes for a child's line decodes back
// to the same bytes.
#include "platform/telnet_codec.h"
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    size_t cut = data[0] % (size + 1);
    data++;
    size--;
    if (cut > size) cut = size;
    telnet_codec t;
    telnet_codec_start(&t);
    t.fold_cr = size % 2 == 0;
    std::vector<uint8_t> out(size + 1);
    size_t got = telnet_decode(&t, data, cut, out.data());
    got += telnet_decode(&t, data + cut, size - cut, out.data() + got);
    if (got > size || t.reply_len > TN_REPLY_SIZE) abort();

    telnet_codec fresh;
    telnet_codec_start(&fresh);
    fresh.fold_cr = false;
    std::vector<uint8_t> enc(2 * size + 1), dec(2 * size + 1);
    size_t n = telnet_encode(&fresh, data, size, enc.data(), false);
    size_t m = telnet_decode(&fresh, enc.data(), n, dec.data());
    if (m != size || (size && memcmp(dec.data(), data, size) != 0)) abort();
    return 0;
}
