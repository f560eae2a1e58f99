// Buffered streams over DOS handles, with the run-time library's text and
// binary modes.  One buffer serves reading and writing; switching between
// the two flushes or discards it and seeks, as the library requires.
// Positions are raw file positions in both modes.
//
// Rewriting a record just read is the message base's pattern (read a header,
// seek back, write it, seek back, read it again): a binary write that lies
// inside the read buffer goes to the file at once and into the buffer, and a
// seek back to where the last read or such write began stays in the buffer,
// so the record costs one write instead of a flush, two seeks and a refill.
// Any other seek goes to the handle and drops the buffer, so that what
// another program changed is read afresh.
#include "common/stream.h"
#include "platform/dos.h"
#include "platform/worker.h"
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

enum : uint32_t { DEFAULT_BUFSIZE = 512 };

static dstream *open_streams = nullptr;

struct mode_bits { bool read, write, append, create, truncate, text; };

static bool parse_mode(const char *mode, mode_bits *m) {
    *m = mode_bits{};
    switch (mode[0]) {
    case 'r': m->read = true; break;
    case 'w': m->write = m->create = m->truncate = true; break;
    case 'a': m->write = m->append = m->create = true; break;
    default: return false;
    }
    for (const char *p = mode + 1; *p; p++) {
        if (*p == '+') m->read = m->write = true;
        else if (*p == 't') m->text = true;
        else if (*p == 'b') m->text = false;
    }
    return true;
}

static dstream *stream_new(int handle, const mode_bits &m) {
    dstream *s = static_cast<dstream *>(calloc(1, sizeof(dstream)));
    if (!s) return nullptr;
    s->buf = static_cast<uint8_t *>(malloc(DEFAULT_BUFSIZE));
    if (!s->buf) { free(s); return nullptr; }
    s->handle = handle;
    s->readable = m.read;
    s->writable = m.write;
    s->append = m.append;
    s->text = m.text;
    s->bufsize = DEFAULT_BUFSIZE;
    int32_t here = dos_seek(handle, 0, DOS_SEEK_CUR);
    s->file_pos = here < 0 ? 0 : here;
    s->handle_pos = s->reread_pos = -1;
    s->next_open = open_streams;
    open_streams = s;
    return s;
}

dstream *ds_fdopen(int handle, const char *mode) {
    mode_bits m;
    if (handle < 0 || !parse_mode(mode, &m)) return nullptr;
    return stream_new(handle, m);
}

dstream *ds_open(const char *path, const char *mode) {
    mode_bits m;
    if (!parse_mode(mode, &m)) return nullptr;
    int access = m.read && m.write ? DOS_RDWR : m.write ? DOS_WRITE : DOS_READ;
    if (m.append) access |= DOS_APPEND;
    int h = -1;
    if (m.truncate) {
        h = dos_create(path);
    } else {
        h = dos_open(path, access | DOS_COMPAT);
        if (h < 0 && m.create) {
            h = dos_create(path);
            if (h >= 0) { dos_close(h); h = dos_open(path, access | DOS_COMPAT); }
        }
    }
    if (h < 0) return nullptr;
    dstream *s = stream_new(h, m);
    if (!s) dos_close(h);
    return s;
}

// A stream that writes behind: the buffer being written while the program
// fills the stream's own, and that write's result.
struct stream_behind {
    worker *w;                  // nullptr: the write is done at once, on this thread
    int handle;
    uint8_t *bytes;             // the buffer handed off; the spare once written
    uint32_t size;              // bytes handed off, 0 when none is in flight
    int32_t written;            // what the write returned
};

static void write_handed(void *arg) {
    stream_behind *b = static_cast<stream_behind *>(arg);
    b->written = dos_write(b->handle, b->bytes, b->size);
}

// Waits for the write in flight and takes in its result: a short one marks
// the stream and puts its position back by the bytes that did not reach
// the file, as the stream's own write would have.  -1 when it was short.
static int settle(dstream *s) {
    stream_behind *b = s->behind;
    if (!b || b->size == 0) return 0;
    if (b->w) worker_wait(b->w);
    uint32_t size = b->size;
    b->size = 0;
    if (b->written == int32_t(size)) return 0;
    s->file_pos -= int32_t(size) - (b->written > 0 ? b->written : 0);
    s->error = s->write_error = true;
    return -1;
}

// The full buffer goes to the worker and the spare, free once the write
// before has ended, becomes the stream's.  Returns that earlier write's
// result.
static int hand_off(dstream *s) {
    stream_behind *b = s->behind;
    int r = settle(s);
    uint32_t size = s->len;
    s->file_pos += int32_t(size);
    s->len = s->pos = 0;
    s->dirty = false;
    if (size == 0) return r;
    uint8_t *full = s->buf;
    s->buf = b->bytes;
    b->bytes = full;
    b->size = size;
    b->handle = s->handle;
    if (b->w) {
        worker_post(b->w, write_handed, b);
        return r;
    }
    write_handed(b);
    return settle(s) < 0 ? -1 : r;
}

// Writes out what the buffer holds for writing.  A short write marks the
// stream, so that a full disk is never taken for success.
static int flush_writes(dstream *s) {
    if (!s->dirty) return 0;
    if (s->behind) return hand_off(s);
    int32_t n = dos_write(s->handle, s->buf, s->len);
    bool ok = n == int32_t(s->len);
    if (n > 0) s->file_pos += n;
    s->len = s->pos = 0;
    s->dirty = false;
    if (!ok) { s->error = s->write_error = true; return -1; }
    return 0;
}

// Leaves read mode: the handle is put back where the reader has got to.
static void drop_reads(dstream *s) {
    if (s->dirty || (s->len == 0 && s->handle_pos < 0)) return;
    settle(s);
    s->file_pos += int32_t(s->pos);
    dos_seek(s->handle, s->file_pos, DOS_SEEK_SET);
    s->len = s->pos = 0;
    s->handle_pos = s->reread_pos = -1;
}

static int raw_getc(dstream *s) {
    if (!s->readable || s->eof) return -1;
    if (s->dirty && flush_writes(s) < 0) return -1;
    if (s->pos >= s->len) {
        if (settle(s) < 0) return -1;
        s->file_pos += int32_t(s->len);
        s->pos = s->len = 0;
        // A write-through left the handle elsewhere.
        if (s->handle_pos >= 0 && s->handle_pos != s->file_pos) dos_seek(s->handle, s->file_pos, DOS_SEEK_SET);
        s->handle_pos = -1;
        int32_t n = dos_read(s->handle, s->buf, s->bufsize);
        if (n <= 0) {
            if (n < 0) s->error = true;
            s->eof = true;
            return -1;
        }
        s->len = uint32_t(n);
    }
    return s->buf[s->pos++];
}

int ds_getc(dstream *s) {
    int c = raw_getc(s);
    if (!s->text || c < 0) return c;
    if (c == CTRL_Z) { s->eof = true; return -1; }
    if (c == '\r') {
        int next = raw_getc(s);
        if (next == '\n') return '\n';
        if (next >= 0) s->pos--;            // not a line end: keep the byte for later
        else s->eof = false;                // the CR itself is still a character
    }
    return c;
}

char *ds_gets(char *buf, int n, dstream *s) {
    if (n <= 0) return nullptr;
    int i = 0;
    while (i < n - 1) {
        int c = ds_getc(s);
        if (c < 0) break;
        buf[i++] = char(c);
        if (c == '\n') break;
    }
    buf[i] = 0;
    return i == 0 ? nullptr : buf;
}

// Binary reads copy what the buffer holds in one piece; text reads go
// character by character for the line-end and Ctrl-Z rules.
uint32_t ds_read(void *buf, uint32_t size, dstream *s) {
    uint8_t *out = static_cast<uint8_t *>(buf);
    s->reread_pos = s->dirty ? -1 : ds_tell(s);
    uint32_t i = 0;
    while (i < size) {
        if (!s->text && !s->dirty && !s->eof && s->pos < s->len) {
            uint32_t n = s->len - s->pos < size - i ? s->len - s->pos : size - i;
            memcpy(out + i, s->buf + s->pos, n);
            s->pos += n;
            i += n;
            continue;
        }
        int c = ds_getc(s);
        if (c < 0) break;
        out[i++] = uint8_t(c);
    }
    return i;
}

// Bytes as they go to the file (no line-end translation), buffered.
static uint32_t put_raw(const uint8_t *in, uint32_t size, dstream *s) {
    if (!s->writable) { s->error = true; return 0; }
    drop_reads(s);
    uint32_t i = 0;
    while (i < size) {
        if (s->len >= s->bufsize && flush_writes(s) < 0) break;
        uint32_t n = s->bufsize - s->len < size - i ? s->bufsize - s->len : size - i;
        memcpy(s->buf + s->len, in + i, n);
        s->len += n;
        s->dirty = true;
        i += n;
    }
    return i;
}

uint8_t *ds_write_reserve_buffered(dstream *s, uint32_t size) {
    if (s->text || !s->writable || size > s->bufsize) return nullptr;
    drop_reads(s);
    if (s->bufsize - s->len < size) flush_writes(s);     // a failure is the stream's write error
    s->dirty = true;
    return s->buf + s->len;
}

int ds_putc(int c, dstream *s) {
    static const uint8_t crlf[2] = {'\r', '\n'};
    if (s->text && c == '\n') return put_raw(crlf, 2, s) == 2 ? c : -1;
    uint8_t b = uint8_t(c);
    return put_raw(&b, 1, s) == 1 ? c : -1;
}

// A binary write over bytes the read buffer holds, not past its end.
static bool fits_read_buffer(const dstream *s, uint32_t size) {
    return !s->text && !s->append && s->writable && !s->dirty && s->len > 0 && size <= s->len - s->pos;
}

// Writes at once at the read position and copies into the buffer, which
// stays valid.  Returns the bytes written; a short write marks the stream.
static uint32_t write_through(const uint8_t *in, uint32_t size, dstream *s) {
    settle(s);
    int32_t at = s->file_pos + int32_t(s->pos);
    int32_t handle_at = s->handle_pos >= 0 ? s->handle_pos : s->file_pos + int32_t(s->len);
    if (handle_at != at && dos_seek(s->handle, at, DOS_SEEK_SET) != at) {
        s->handle_pos = -1;
        s->error = true;
        return 0;
    }
    int32_t n = dos_write(s->handle, in, size);
    uint32_t done = n > 0 ? uint32_t(n) : 0;
    memcpy(s->buf + s->pos, in, done);
    s->reread_pos = at;
    s->pos += done;
    s->handle_pos = at + int32_t(done);
    if (done != size) s->error = s->write_error = true;
    return done;
}

// A text write into a write buffer with room for it even if every byte
// were a line feed: each line's bytes and its CR LF go in as they are.
static void put_text_lines(const uint8_t *in, uint32_t size, dstream *s) {
    uint8_t *out = s->buf + s->len;
    const uint8_t *end = in + size;
    for (;;) {
        const uint8_t *lf = static_cast<const uint8_t *>(memchr(in, '\n', size_t(end - in)));
        size_t n = size_t((lf ? lf : end) - in);
        memcpy(out, in, n);
        out += n;
        if (!lf) break;
        *out++ = '\r';
        *out++ = '\n';
        in = lf + 1;
    }
    s->len = uint32_t(out - s->buf);
}

uint32_t ds_write_buffered(const void *buf, uint32_t size, dstream *s) {
    const uint8_t *in = static_cast<const uint8_t *>(buf);
    if (size == 0) return 0;
    if (fits_read_buffer(s, size)) return write_through(in, size, s);
    if (!s->text) return put_raw(in, size, s);
    if (s->dirty && s->writable && size <= (s->bufsize - s->len) / 2) {
        put_text_lines(in, size, s);
        return size;
    }
    uint32_t i = 0;
    while (i < size) {
        const uint8_t *lf = static_cast<const uint8_t *>(memchr(in + i, '\n', size - i));
        uint32_t n = lf ? uint32_t(lf - (in + i)) : size - i;
        uint32_t put = put_raw(in + i, n, s);
        i += put;
        if (put != n || !lf) break;
        if (ds_putc('\n', s) < 0) break;
        i++;
    }
    return i;
}

int ds_puts(const char *text, dstream *s) {
    uint32_t n = uint32_t(strlen(text));
    return ds_write(text, n, s) == n ? 0 : -1;
}

int ds_printf(dstream *s, const char *fmt, ...) {
    char small[512];
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(small, sizeof small, fmt, ap);
    va_end(ap);
    if (n < 0) return -1;
    if (size_t(n) < sizeof small) return ds_write(small, uint32_t(n), s) == uint32_t(n) ? n : -1;
    char *big = static_cast<char *>(malloc(size_t(n) + 1));
    if (!big) return -1;
    va_start(ap, fmt);
    vsnprintf(big, size_t(n) + 1, fmt, ap);
    va_end(ap);
    int r = ds_write(big, uint32_t(n), s) == uint32_t(n) ? n : -1;
    free(big);
    return r;
}

int32_t ds_tell(dstream *s) {
    if (s->dirty) return s->file_pos + int32_t(s->len);
    return s->file_pos + int32_t(s->pos);
}

uint32_t ds_read_view(dstream *s, uint32_t size, uint8_t *scratch, const uint8_t **bytes) {
    if (ds_buffered(s) >= size) {
        s->reread_pos = ds_tell(s);
        *bytes = s->buf + s->pos;
        s->pos += size;
        return size;
    }
    *bytes = scratch;
    return ds_read(scratch, size, s);
}

int ds_skip_to(dstream *s, int32_t offset) {
    int32_t here = ds_tell(s);
    if (!s->dirty && !s->text && offset >= here && offset <= s->file_pos + int32_t(s->len)) {
        s->pos = uint32_t(offset - s->file_pos);
        s->eof = false;
        return 0;
    }
    return ds_seek(s, offset, DOS_SEEK_SET);
}

uint32_t ds_buffered(const dstream *s) {
    return s->dirty || s->eof || s->text ? 0 : s->len - s->pos;
}

// Where the handle stands while nothing is being written: after the bytes
// the buffer holds, or where a write-through left it.
static int32_t handle_at(const dstream *s) {
    return s->handle_pos >= 0 ? s->handle_pos : s->file_pos + int32_t(s->len);
}

// Puts the handle at `at` unless it is there already.
static bool seek_handle(dstream *s, int32_t at) {
    if (handle_at(s) == at) return true;
    if (dos_seek(s->handle, at, DOS_SEEK_SET) == at) return true;
    s->error = true;
    return false;
}

// The handle stays where the transfer left it, noted in handle_pos: the
// stream seeks back only when it next needs the handle.
uint32_t ds_read_at(dstream *s, int32_t at, void *buf, uint32_t size) {
    if (!s->readable || (s->dirty && flush_writes(s) < 0) || settle(s) < 0) return 0;
    if (!seek_handle(s, at)) return 0;
    int32_t n = dos_read(s->handle, buf, size);
    if (n < 0) s->error = true;
    s->handle_pos = at + (n > 0 ? n : 0);
    return n > 0 ? uint32_t(n) : 0;
}

uint32_t ds_write_at(dstream *s, int32_t at, const void *buf, uint32_t size) {
    if (!s->writable || (s->dirty && flush_writes(s) < 0) || settle(s) < 0) return 0;
    if (!seek_handle(s, at)) return 0;
    int32_t n = dos_write(s->handle, buf, size);
    uint32_t done = n > 0 ? uint32_t(n) : 0;
    if (done != size) s->error = s->write_error = true;
    s->handle_pos = at + int32_t(done);
    // The buffer keeps showing what the file holds.
    int32_t from = at > s->file_pos ? at : s->file_pos;
    int32_t to = at + int32_t(done) < s->file_pos + int32_t(s->len) ? at + int32_t(done) : s->file_pos + int32_t(s->len);
    if (!s->text && from < to)
        memcpy(s->buf + (from - s->file_pos), static_cast<const uint8_t *>(buf) + (from - at), size_t(to - from));
    return done;
}

uint32_t ds_overwrite(dstream *s, int32_t at, const void *buf, uint32_t size) {
    if (s->dirty && at >= s->file_pos && at + int32_t(size) <= s->file_pos + int32_t(s->len)) {
        memcpy(s->buf + (at - s->file_pos), buf, size);
        return size;
    }
    return ds_write_at(s, at, buf, size);
}

// Back to the start of the last read (or write-through) while the buffer
// still holds it: the bytes the program has just seen are served again.
static bool seek_in_buffer(dstream *s, int32_t target) {
    if (s->dirty || s->len == 0 || target != s->reread_pos) return false;
    if (target < s->file_pos || target > s->file_pos + int32_t(s->len)) return false;
    s->pos = uint32_t(target - s->file_pos);
    s->eof = false;
    return true;
}

int ds_seek(dstream *s, int32_t offset, int whence) {
    int32_t target = offset;
    if (whence == DOS_SEEK_CUR) target = ds_tell(s) + offset;
    if (whence != DOS_SEEK_END && seek_in_buffer(s, target)) return 0;
    if (flush_writes(s) < 0 || settle(s) < 0) return -1;
    // A rewrite just left the handle where the next header's mark seeks to.
    bool there = whence != DOS_SEEK_END && s->handle_pos >= 0 && s->handle_pos == target;
    s->len = s->pos = 0;
    s->handle_pos = s->reread_pos = -1;
    int32_t r = there ? target
                : whence == DOS_SEEK_END ? dos_seek(s->handle, offset, DOS_SEEK_END)
                                         : dos_seek(s->handle, target, DOS_SEEK_SET);
    if (r < 0) return -1;
    s->file_pos = r;
    s->eof = false;
    return 0;
}

bool ds_eof(dstream *s) { return s->eof; }

int ds_flush(dstream *s) {
    int r = flush_writes(s);
    return settle(s) < 0 ? -1 : r;
}

int ds_flush_start(dstream *s) { return flush_writes(s); }

int ds_setvbuf(dstream *s, uint32_t size) {
    if (size == 0 || flush_writes(s) < 0 || settle(s) < 0) return -1;
    drop_reads(s);
    uint8_t *b = static_cast<uint8_t *>(malloc(size));
    if (!b) return -1;
    if (s->behind) {
        uint8_t *spare = static_cast<uint8_t *>(malloc(size));
        if (!spare) { free(b); return -1; }
        free(s->behind->bytes);
        s->behind->bytes = spare;
    }
    free(s->buf);
    s->buf = b;
    s->bufsize = size;
    return 0;
}

// A test's file table sees every write on this thread, in the program's
// order, so that its Nth write is the same one whatever the threads do.
bool ds_write_behind(dstream *s) {
    if (s->behind || !s->writable) return s->behind != nullptr;
    stream_behind *b = static_cast<stream_behind *>(calloc(1, sizeof(stream_behind)));
    if (!b) return false;
    b->bytes = static_cast<uint8_t *>(malloc(s->bufsize));
    if (!b->bytes) { free(b); return false; }
    b->w = dos_file_ops_current == &dos_real_file_ops ? worker_start() : nullptr;
    s->behind = b;
    return true;
}

static int end_behind(dstream *s) {
    int r = settle(s);
    if (s->behind->w) worker_stop(s->behind->w);
    free(s->behind->bytes);
    free(s->behind);
    s->behind = nullptr;
    return r;
}

int ds_close(dstream *s) {
    if (!s) return -1;
    int r = flush_writes(s);
    if (s->behind && end_behind(s) < 0) r = -1;
    if (dos_close(s->handle) < 0) r = -1;
    for (dstream **p = &open_streams; *p; p = &(*p)->next_open)
        if (*p == s) { *p = s->next_open; break; }
    free(s->buf);
    free(s);
    return r;
}

int ds_closep(dstream **s) {
    if (!*s) return 0;
    int r = ds_close(*s);
    *s = nullptr;
    return r;
}

void ds_close_all() {
    while (open_streams) ds_close(open_streams);
}
