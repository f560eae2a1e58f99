// TWK_REPL.SYS: the fingerprints of the replies this door has posted from
// packets of any format, so a reply packet uploaded again (under any name)
// posts nothing twice.  Its records are the posts' companion records: the
// poster looks their keys (the fingerprints) up and appends them under its
// lock, with the batch they belong to.
#include "offline/reply.h"
#include "offline/reply_guard.h"
#include "common/bytes.h"
#include <cstring>

namespace {

// 64-bit FNV-1a: a collision would need two different replies of the same
// caller in the same area to agree in 64 bits.
uint64_t fnv(uint64_t h, const uint8_t *p, size_t n) {
    for (size_t i = 0; i < n; i++) h = (h ^ p[i]) * 0x100000001B3ull;
    return h;
}

uint64_t fnv_text(uint64_t h, const char *s, bool fold) {
    for (; *s; s++) {
        uint8_t c = uint8_t(*s);
        if (fold && c >= 'a' && c <= 'z') c = uint8_t(c - 32);
        h = fnv(h, &c, 1);
    }
    static const uint8_t sep = 0;
    return fnv(h, &sep, 1);
}

}  // namespace

uint64_t reply_fingerprint(const char *caller, uint8_t area, const char *to, const char *subject,
                           const uint8_t *text, uint32_t text_len) {
    uint64_t h = 0xCBF29CE484222325ull;
    h = fnv_text(h, caller, true);
    h = fnv(h, &area, 1);
    h = fnv_text(h, to, true);
    h = fnv_text(h, subject, false);
    return fnv(h, text, text_len);
}

void encode_guard_record(uint64_t fingerprint, uint8_t area, uint32_t when, uint8_t *out) {
    memset(out, 0, GUARD_RECORD);
    put_le32(out + GR_FINGERPRINT, uint32_t(fingerprint));
    put_le32(out + GR_FINGERPRINT + 4, uint32_t(fingerprint >> 32));
    out[GR_AREA] = area;
    put_le32(out + GR_WHEN, when);
}
