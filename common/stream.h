// Buffered streams over DOS handles: the run-time library's stream calls
// (fopen, fdopen, setvbuf, fgets, fprintf, fread, fwrite, fseek, ftell) as the
// door uses them.  Text mode ("t") turns CR LF into LF on reading (Ctrl-Z
// reads as end of file) and LF into CR LF on writing; binary mode ("b")
// moves bytes unchanged.  Every stream opened is on one list, so that the
// orderly end of a run can close them all at once.
#pragma once
#include <cstdint>
#include <cstddef>

enum : int { CTRL_Z = 0x1A };     // a text stream reads it as the end of the file

struct dstream {
    int handle;                 // DOS handle, -1 once closed
    bool readable, writable, append, text;
    bool eof, error;
    bool write_error;           // a write came back short; stays set
    uint8_t *buf;               // stream buffer
    uint32_t bufsize;           // its size (default 512)
    uint32_t pos, len;          // read: next byte and bytes held; write: bytes held
    bool dirty;                 // buffer holds unwritten bytes
    bool pending_cr;            // text read: a CR waits for the next byte
    int32_t file_pos;           // handle position of buf[0]
    // A write over bytes the read buffer holds goes straight to the file and
    // into the buffer, which stays; the handle is then left at handle_pos
    // (-1: where the buffer state says, file_pos + len or file_pos).
    int32_t handle_pos;
    int32_t reread_pos;         // where the last ds_read or write-through began, -1 none
    dstream *next_open;         // the list of open streams
    struct stream_behind *behind;   // the writes handed to a worker (ds_write_behind), or nullptr
};

// By name, compatibility mode.  Modes: "rb", "rt", "wb", "wt", "r+b", "a+b"...
dstream *ds_open(const char *path, const char *mode);
// On a handle opened with dos_open; the stream owns it from now on.
dstream *ds_fdopen(int handle, const char *mode);
// Gives the stream a fully buffered buffer of `size` bytes.
int ds_setvbuf(dstream *s, uint32_t size);
// From now on a full write buffer goes to the file on a worker thread while
// the program fills a second one of the same size (false: the stream
// writes as before).  A write that comes back short marks
// the stream when the stream next waits for it: at the next full buffer, at
// ds_flush and ds_close, and before any call that moves or reads the file,
// so that such a call sees the file as a stream writing itself would.
bool ds_write_behind(dstream *s);
int ds_getc(dstream *s);                                   // -1 at end
char *ds_gets(char *buf, int n, dstream *s);              // fgets rules
uint32_t ds_read(void *buf, uint32_t size, dstream *s);   // bytes read
uint32_t ds_write_buffered(const void *buf, uint32_t size, dstream *s);
// The common case inline: more bytes for a binary write buffer with room.
inline uint32_t ds_write(const void *buf, uint32_t size, dstream *s) {
    if (s->text || !s->dirty || size > s->bufsize - s->len) return ds_write_buffered(buf, size, s);
    __builtin_memcpy(s->buf + s->len, buf, size);
    s->len += size;
    return size;
}
// size bytes and then CR LF, as two ds_write calls would put them; the
// common case (a binary write buffer with room for both) in one check.
inline uint32_t ds_write_crlf(const void *buf, uint32_t size, dstream *s) {
    if (s->text || !s->dirty || size + 2 > s->bufsize - s->len) {
        uint32_t n = ds_write(buf, size, s);
        return n + ds_write("\r\n", 2, s);
    }
    uint8_t *at = s->buf + s->len;
    __builtin_memcpy(at, buf, size);
    at[size] = '\r';
    at[size + 1] = '\n';
    s->len += size + 2;
    return size + 2;
}
// size bytes and then the byte `end`, likewise.
inline uint32_t ds_write_ended(const void *buf, uint32_t size, uint8_t end, dstream *s) {
    if (s->text || !s->dirty || size + 1 > s->bufsize - s->len) {
        uint32_t n = ds_write(buf, size, s);
        return n + ds_write(&end, 1, s);
    }
    uint8_t *at = s->buf + s->len;
    __builtin_memcpy(at, buf, size);
    at[size] = end;
    s->len += size + 1;
    return size + 1;
}
// Bytes a binary write can still add before the buffer goes to the file.
inline uint32_t ds_write_room(const dstream *s) { return s->dirty || s->len == 0 ? s->bufsize - s->len : 0; }
// A writer that puts its bytes in place: room for `size` bytes at the end of
// a binary write buffer (the buffer written out first when it has less),
// or nullptr when the stream cannot give it (text mode, not writable, a
// smaller buffer).  Nothing counts as written until ds_write_commit; the
// room is good until the next call on the stream.
uint8_t *ds_write_reserve_buffered(dstream *s, uint32_t size);
inline uint8_t *ds_write_reserve(dstream *s, uint32_t size) {
    if (s->text || !s->dirty || size > s->bufsize - s->len) return ds_write_reserve_buffered(s, size);
    return s->buf + s->len;
}
inline void ds_write_commit(dstream *s, uint32_t size) { s->len += size; }
int ds_putc(int c, dstream *s);
int ds_puts(const char *text, dstream *s);                 // no line end added
int ds_printf(dstream *s, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
int ds_seek(dstream *s, int32_t offset, int whence);       // 0 or -1
int32_t ds_tell(dstream *s);
// Moves on to a position ahead: inside the bytes the buffer holds it is
// served from them, as reading on would; anywhere else it is ds_seek.
int ds_skip_to(dstream *s, int32_t offset);
// A binary read of `size` bytes that hands out the bytes where they lie in
// the buffer when it holds them all, else reads them into `scratch`; *bytes
// points at them either way.  Returns the bytes read.
uint32_t ds_read_view(dstream *s, uint32_t size, uint8_t *scratch, const uint8_t **bytes);
// Bytes a binary read would still take from the buffer without reading the file.
uint32_t ds_buffered(const dstream *s);
// Straight through the handle at an absolute position, leaving the stream's
// position as it was; a write also updates the bytes the buffer holds.
// Return the bytes moved.
uint32_t ds_read_at(dstream *s, int32_t at, void *buf, uint32_t size);
uint32_t ds_write_at(dstream *s, int32_t at, const void *buf, uint32_t size);
// Bytes written over what a binary write put at `at` earlier (a length
// filled in once known): in the buffer while it still holds them, else
// through the handle as ds_write_at does.
uint32_t ds_overwrite(dstream *s, int32_t at, const void *buf, uint32_t size);
bool ds_eof(dstream *s);
// Every byte written is with the file, and any short write known: 0, or
// -1 when one came back short.
int ds_flush(dstream *s);
// The write buffer handed on so that it is empty, without waiting for a
// write behind (a short one shows later, as it does at a full buffer).
int ds_flush_start(dstream *s);
int ds_close(dstream *s);                                  // also frees s
// Closes *s when open and sets it to nullptr (for the call state's streams).
int ds_closep(dstream **s);
// Closes every open stream (the orderly end of a run).
void ds_close_all();
