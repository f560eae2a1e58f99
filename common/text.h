// Small string helpers shared by every subsystem: bounded copies, the
// case rules of names, length-prefixed BBS strings and decimal numbers read
// the way the run-time library reads them.
#pragma once
#include <cstdint>
#include <cstddef>
#include <cstring>

// Copies at most size - 1 characters and always terminates.
void str_copy(char *dst, size_t size, const char *src);
// Appends within size, always terminated.
void str_append(char *dst, size_t size, const char *src);
// Upper-cases a to z only, as the library's toupper does.
void str_upper(char *s);
inline char char_upper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }
// Same length and the same characters ignoring case: the door's rule for
// "the to-name equals the caller's name".
bool name_equal(const char *a, const char *b);
// A length-prefixed BBS string (one length byte, then the characters) from a
// field of `field_size` bytes; a length byte larger than the field is
// clamped to the field, so nothing beyond it is read.
void pascal_to_c(const uint8_t *field, int field_size, char *out, size_t out_size);
// The same string for fixed-width fields: its characters up to the first
// NUL (the C text pascal_to_c gives), then blanks to the end of out, not
// terminated.  Returns the number of characters.
size_t pascal_padded(const uint8_t *field, int field_size, char *out, size_t out_size);
// The leading decimal number of a text (atoi rules: blanks, a sign, digits),
// wrapped to 16 bits as the 16-bit run-time gives it.
int16_t leading_int16(const char *s);
// Same, into 32 bits without wrap (for products formed in 32 bits).
int32_t leading_int32(const char *s);
// snprintf into a fixed buffer.
int str_format(char *out, size_t size, const char *fmt, ...) __attribute__((format(printf, 3, 4)));
// A screen text as one plain line: ANSI escape sequences and bells left
// out, each run of line breaks and other control characters one blank, no
// blanks at either end.  Blanks inside the text stay as they are.
void str_plain_line(char *out, size_t size, const char *text);

// Fixed-width fields for lines written by the thousand, without the
// formatter: a text assembled left to right in a buffer that always stays
// terminated; what does not fit is cut.
struct text_builder {
    char *at, *end;             // next character; the terminator's place at the latest
};

inline text_builder text_begin(char *buf, size_t size) {
    buf[0] = 0;
    return text_builder{buf, buf + size - 1};
}

// The first `room` bytes of s, to the builder's end (out of line: rare).
void text_put_clipped(text_builder *b, const char *s, size_t room);

// What fits is copied with the length as given, so that a literal's copy
// stays a few fixed moves.
inline void text_put_bytes(text_builder *b, const char *s, size_t n) {
    size_t room = size_t(b->end - b->at);
    if (__builtin_expect(n > room, 0)) {
        text_put_clipped(b, s, room);
        return;
    }
    memcpy(b->at, s, n);
    b->at += n;
    *b->at = 0;
}

inline void text_put_blanks(text_builder *b, size_t n) {
    size_t room = size_t(b->end - b->at);
    if (__builtin_expect(n <= room, 1)) memset(b->at, ' ', n);
    else memset(b->at, ' ', n = room);
    b->at += n;
    *b->at = 0;
}

// "%s"
inline void text_put(text_builder *b, const char *s) { text_put_bytes(b, s, strlen(s)); }
// "%.<max>s"
inline void text_put_cut(text_builder *b, const char *s, size_t max) { text_put_bytes(b, s, strnlen(s, max)); }
// "%-<w>.<w>s"
inline void text_put_field(text_builder *b, const char *s, int width) {
    size_t n = strnlen(s, size_t(width));
    text_put_bytes(b, s, n);
    text_put_blanks(b, size_t(width) - n);
}
// "%-<w>d"; width 0 is "%d".  Digits go in pairs from a table of 00 to 99.
inline constexpr char DIGIT_PAIRS[] =
    "0001020304050607080910111213141516171819202122232425262728293031323334353637383940414243444546474849"
    "5051525354555657585960616263646566676869707172737475767778798081828384858687888990919293949596979899";
inline void text_put_int(text_builder *b, int32_t v, int width) {
    char digits[12];
    char *end = digits + sizeof digits, *p = end;
    uint32_t u = v < 0 ? 0u - uint32_t(v) : uint32_t(v);
    for (; u >= 100; u /= 100) {
        p -= 2;
        memcpy(p, DIGIT_PAIRS + 2 * (u % 100), 2);
    }
    if (u >= 10) {
        p -= 2;
        memcpy(p, DIGIT_PAIRS + 2 * u, 2);
    } else {
        *--p = char('0' + u);
    }
    if (v < 0) *--p = '-';
    size_t n = size_t(end - p);
    text_put_bytes(b, p, n);
    if (int(n) < width) text_put_blanks(b, size_t(width) - n);
}

// The same two for a text of len characters followed by blanks (a
// pascal_padded copy) with at least `width` or `max` characters readable:
// a fixed number of bytes is copied, which a constant width makes a few
// moves.
inline void text_put_padded_field(text_builder *b, const char *padded, size_t width) {
    text_put_bytes(b, padded, width);
}
inline void text_put_padded_cut(text_builder *b, const char *padded, size_t len, size_t max) {
    size_t n = len < max ? len : max;
    if (__builtin_expect(max > size_t(b->end - b->at), 0)) {
        text_put_bytes(b, padded, n);
        return;
    }
    memcpy(b->at, padded, max);
    b->at += n;
    *b->at = 0;
}

inline size_t text_length(const text_builder *b, const char *buf) { return size_t(b->at - buf); }
