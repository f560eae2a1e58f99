// String helpers shared by every subsystem.
#include "common/text.h"
#include <cstdarg>
#include <cstdio>
#include <cstring>

// Copies, compares, parses and cleans text in buffers the caller supplies, keeping no state
// between calls. str_append finds the end of the text and leaves the bounded copy and its
// terminator to str_copy. There a size of 0 must return first, since size - 1 would wrap to a huge
// count.
void str_copy(char *dst, size_t size, const char *src) {
    if (size == 0) return;
    size_t n = strnlen(src, size - 1);
    memcpy(dst, src, n);
    dst[n] = 0;
}

void str_append(char *dst, size_t size, const char *src) {
    size_t have = strnlen(dst, size);
    // No terminator within size: dst is left untouched.
    if (have >= size) return;
    str_copy(dst + have, size - have, src);
}

void str_upper(char *s) {
    for (; *s; s++) *s = char_upper(*s);
}

bool name_equal(const char *a, const char *b) {
    for (; *a && *b; a++, b++)
        if (char_upper(*a) != char_upper(*b)) return false;
    // Both must end together, so "AB" does not equal "ABC".
    return *a == 0 && *b == 0;
}

void pascal_to_c(const uint8_t *field, int field_size, char *out, size_t out_size) {
    int n = field[0];
    if (n > field_size - 1) n = field_size - 1;
    if (out_size == 0) return;
    if (size_t(n) > out_size - 1) n = int(out_size - 1);
    memcpy(out, field + 1, size_t(n));
    out[n] = 0;
}

size_t pascal_padded(const uint8_t *field, int field_size, char *out, size_t out_size) {
    size_t n = field[0];
    if (n > size_t(field_size - 1)) n = size_t(field_size - 1);
    if (n > out_size) n = out_size;
    // An embedded NUL ends the text: length 5 with "AB", NUL, "CD" and out_size 4 gives "AB", two
    // blanks and a return of 2.
    const void *nul = memchr(field + 1, 0, n);
    if (nul) n = size_t(static_cast<const uint8_t *>(nul) - (field + 1));
    memcpy(out, field + 1, n);
    memset(out + n, ' ', out_size - n);
    return n;
}

// atoi as the run-time gives it: leading white space, an optional sign,
// then digits; no digits gives 0.
static int32_t leading_number(const char *s, bool wrap16) {
    while (*s == ' ' || *s == '\t' || *s == '\n' || *s == '\r' || *s == '\v' || *s == '\f') s++;
    bool negative = false;
    if (*s == '-' || *s == '+') negative = (*s++ == '-');
    uint32_t v = 0;
    for (; *s >= '0' && *s <= '9'; s++) {
        v = v * 10 + uint32_t(*s - '0');
        // Stopping past 214748364 keeps the next product within 32 unsigned bits: "12345678901"
        // gives 1234567890.
        if (!wrap16 && v > 0x7FFFFFFFu / 10) break;
    }
    // Unsigned overflow leaves the low 16 bits right, so "40000" becomes -25536 in leading_int16.
    if (wrap16) v &= 0xFFFF;
    int32_t r = negative ? -int32_t(v) : int32_t(v);
    return r;
}

int16_t leading_int16(const char *s) { return int16_t(uint16_t(leading_number(s, true))); }
int32_t leading_int32(const char *s) { return leading_number(s, false); }

void text_put_clipped(text_builder *b, const char *s, size_t room) {
    memcpy(b->at, s, room);
    b->at += room;
    *b->at = 0;
}

int str_format(char *out, size_t size, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(out, size, fmt, ap);
    va_end(ap);
    // The length the full text needs, which may exceed what out holds.
    return n;
}

// ESC [ parameters, then one final byte from '@' to '~'.
static const char *skip_escape(const char *p) {
    // Without '[' just one byte after ESC is dropped; a NUL is never stepped over.
    if (*++p != '[') return *p ? p + 1 : p;
    for (p++; *p && !(*p >= '@' && *p <= '~'); p++) {}
    return *p ? p + 1 : p;
}

void str_plain_line(char *out, size_t size, const char *text) {
    if (size == 0) return;
    size_t n = 0;
    bool gap = false;
    for (const char *p = text; *p && n + 1 < size;) {
        uint8_t c = uint8_t(*p);
        if (c == 0x1B) { p = skip_escape(p); continue; }
        p++;
        if (c == '\a') continue;
        // The blank is owed, not written, so "A\r\nB" gives "A B" and leading breaks give none.
        if (c < ' ' || c == 0x7F) { gap = n > 0; continue; }
        if (c == ' ' && n == 0) continue;
        if (gap && out[n - 1] != ' ' && c != ' ') {
            if (n + 2 >= size) break;       // no room for the blank and a character
            out[n++] = ' ';
        }
        gap = false;
        out[n++] = char(c);
    }
    while (n > 0 && out[n - 1] == ' ') n--;
    out[n] = 0;
}
