// What every format's conversion of a reply's text into Hudson text ends
// with: the last line gets its CR.
#include "offline/reply.h"

int32_t hudson_text_end(uint8_t *out, uint32_t len, uint32_t cap) {
    if (len > 0 && out[len - 1] != '\r') {
        if (len >= cap) return -1;
        out[len++] = '\r';
    }
    return int32_t(len);
}
