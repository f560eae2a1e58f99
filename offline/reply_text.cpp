// What every format's reader of reply packets shares: the end of its
// conversion of a reply's text into Hudson text, and what a board's packet
// id looks like.
#include "offline/reply.h"
#include <cstring>

int32_t hudson_text_end(uint8_t *out, uint32_t len, uint32_t cap) {
    if (len > 0 && out[len - 1] != '\r') {
        if (len >= cap) return -1;
        out[len++] = '\r';
    }
    return int32_t(len);
}

bool plausible_board_id(const char *id) {
    size_t n = strlen(id);
    if (n < 1 || !(id[0] >= 'A' && id[0] <= 'Z')) return false;
    for (size_t i = 0; i < n; i++)
        if (!((id[i] >= 'A' && id[i] <= 'Z') || (id[i] >= '0' && id[i] <= '9') || id[i] == '-' || id[i] == '_'))
            return false;
    return true;
}
