// The caller's line behind one FOSSIL port: the descriptors FOSSIL_PORT<p>
// names, the driver's input and output buffers, and carrier detect.  The
// bytes move through line_read_raw / line_write_raw only, so that a line
// codec (telnet) sits between the descriptor and the buffers.
#pragma once
#include <cstddef>
#include <cstdint>

struct telnet_session;

enum line_kind { LINE_PIPE, LINE_SOCKET, LINE_TTY };
enum : size_t { LINE_IN_SIZE = 4096, LINE_OUT_SIZE = 8192 };

struct fossil_line {
    int port;                   // FOSSIL port number, -1 while the slot is free
    int in_fd, out_fd;          // one descriptor, except stdio over two pipes
    line_kind kind;             // of in_fd
    bool out_is_socket;         // out_fd is a socket (send without SIGPIPE)
    bool is_stdio;              // FOSSIL_PORT<p> was stdio (or unset)
    bool owned;                 // opened from a path here (closed by line_close)
    bool modem_lines;           // a tty that reports DCD through TIOCMGET
    bool dcd;                   // last DCD read (true without modem lines)
    bool hung_up;               // peer closed, hang-up, write failure or DTR dropped
    bool break_seen;            // ^C or ^K arrived since the last function 10h
    int64_t polled_ms;          // when the carrier was last polled
    telnet_session *telnet;     // FOSSIL_PORT<p>=telnet:...: the codec and pump; else nullptr
    uint8_t in[LINE_IN_SIZE];   // received, not yet taken: in[in_head .. in_head+in_len)
    size_t in_head, in_len;
    uint8_t out[LINE_OUT_SIZE]; // queued for sending
    size_t out_len;
};

// The line open on port, or nullptr.
fossil_line *line_find(int port);
// Opens port's line as FOSSIL_PORT<port> says.  On failure writes the
// reason to err and returns nullptr.
fossil_line *line_open(int port, char *err, size_t err_size);
// Carrier detect from the current state; polls the descriptor (without
// waiting) at most every couple of milliseconds, so asking before every
// character costs no system call per byte.
bool line_carrier(fossil_line *l);
// While a child program has the line: true once the caller is gone (a
// SIGHUP, the descriptors hung up or closed, DCD down).  Reads nothing, so
// the child's bytes stay its own; marks the line hung up.
bool line_lost_quietly(fossil_line *l);
// Reads what has arrived.  Waits up to wait_ms (-1: until something comes)
// for the line, or for key_fd to become readable when key_fd >= 0.
void line_fill(fossil_line *l, int wait_ms, int key_fd);
// Queues one byte, sending the buffer when it is full.
void line_put(fossil_line *l, uint8_t c);
// Sends everything queued; returns only when it is written or the line is
// gone (a write error means carrier lost).
void line_flush(fossil_line *l);
void line_flush_all();
void line_purge_input(fossil_line *l);
void line_purge_output(fossil_line *l);
void line_set_dtr(fossil_line *l, bool raise);
// The next received byte without taking it, or -1.
int line_peek(const fossil_line *l);
int line_take(fossil_line *l);
// Frees port's slot (closing a descriptor this module opened itself); the
// next 04h opens the line afresh.  For tests.
void line_close(fossil_line *l);
void line_close_all();
