// The caller's line: choosing and opening the descriptor for a port,
// buffered reads and writes, carrier detect and DTR.  A hang-up is any sign
// that the peer is gone: end of file, POLLHUP/POLLRDHUP, EPIPE/ECONNRESET on
// a write, a SIGHUP, or DCD dropping on a tty that reports modem lines.
#include "platform/fossil_line.h"
#include "platform/dos.h"
#include "platform/monotonic_ms.h"
#include "platform/telnet_pump.h"
#include "platform/term_restore.h"
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

enum { LINE_SLOTS = 4, LINE_POLL_EVERY_MS = 2 };

static fossil_line lines[LINE_SLOTS];
static bool lines_ready = false;
static volatile sig_atomic_t line_sighup = 0;

static void line_on_sighup(int) { line_sighup = 1; }
static bool line_write_raw(fossil_line *l, const uint8_t *buf, size_t n);
static void line_start_telnet(fossil_line *l);

static void lines_init() {
    if (lines_ready) return;
    lines_ready = true;
    for (fossil_line &l : lines) l.port = -1;
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = line_on_sighup;
    sa.sa_flags = SA_RESTART;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGHUP, &sa, nullptr);
}

fossil_line *line_find(int port) {
    if (!lines_ready) return nullptr;
    for (fossil_line &l : lines)
        if (l.port == port) return &l;
    return nullptr;
}

// ---------------------------------------------------------------------------
// Opening.

static bool fd_is_open(int fd) { return fd >= 0 && fcntl(fd, F_GETFD) != -1; }

static line_kind fd_kind(int fd) {
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode)) return LINE_SOCKET;
    return isatty(fd) ? LINE_TTY : LINE_PIPE;
}

// Raw 8-bit mode.  Where the device reports modem lines, CLOCAL goes off so
// that a dropped DCD hangs the line up, and DTR goes up as 04h promises.
static bool line_make_raw(fossil_line *l, int fd) {
    termios t;
    if (!term_save(fd) || tcgetattr(fd, &t) != 0) return false;
    cfmakeraw(&t);
    t.c_cflag |= CREAD;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    int bits = 0;
    l->modem_lines = ioctl(fd, TIOCMGET, &bits) == 0;
    if (l->modem_lines) t.c_cflag &= ~tcflag_t(CLOCAL);
    if (tcsetattr(fd, TCSANOW, &t) != 0) return false;
    if (l->modem_lines) {
        int dtr = TIOCM_DTR;
        ioctl(fd, TIOCMBIS, &dtr);
    }
    return true;
}

// "fd:N": digits only, an open descriptor, open for reading and writing.
static bool line_parse_fd(const char *text, int *fd, char *err, size_t err_size) {
    long n = 0;
    const char *p = text;
    if (!*p) { snprintf(err, err_size, "no descriptor number"); return false; }
    for (; *p; p++) {
        if (*p < '0' || *p > '9' || n > INT_MAX / 10) {
            snprintf(err, err_size, "\"%s\" is not a descriptor number", text);
            return false;
        }
        n = n * 10 + (*p - '0');
    }
    if (n > INT_MAX || !fd_is_open(int(n))) {
        snprintf(err, err_size, "descriptor %s is not open", text);
        return false;
    }
    if ((fcntl(int(n), F_GETFL) & O_ACCMODE) != O_RDWR) {
        snprintf(err, err_size, "descriptor %s is not open for reading and writing", text);
        return false;
    }
    *fd = int(n);
    return true;
}

// O_NONBLOCK only for the open itself: a serial port without CLOCAL would
// otherwise wait there for DCD.  No O_CLOEXEC: the line is handed to the
// transfer program by number.
static bool line_open_path(fossil_line *l, const char *path, char *err, size_t err_size) {
    int fd = open(path, O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) { snprintf(err, err_size, "%s: %s", path, strerror(errno)); return false; }
    if (!isatty(fd)) {
        snprintf(err, err_size, "%s is not a terminal device", path);
        close(fd);
        return false;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    l->in_fd = l->out_fd = fd;
    return true;
}

static bool line_choose(fossil_line *l, const char *spec, char *err, size_t err_size) {
    if (strcmp(spec, "stdio") == 0) {
        if (!fd_is_open(0) || !fd_is_open(1)) {
            snprintf(err, err_size, "standard input or output is closed");
            return false;
        }
        l->in_fd = 0;
        l->out_fd = 1;
        l->is_stdio = true;
        return true;
    }
    if (strncmp(spec, "fd:", 3) == 0) {
        int fd;
        if (!line_parse_fd(spec + 3, &fd, err, err_size)) return false;
        l->in_fd = l->out_fd = fd;
        return true;
    }
    return line_open_path(l, spec, err, err_size);
}

static void line_clear(fossil_line *l) {
    l->port = -1;
    l->in_fd = l->out_fd = -1;
    l->kind = LINE_PIPE;
    l->out_is_socket = l->is_stdio = l->owned = l->modem_lines = l->hung_up = l->break_seen = false;
    l->dcd = true;
    l->polled_ms = 0;
    l->telnet = nullptr;
    l->in_head = l->in_len = l->out_len = 0;
}

// FOSSIL_PORT<p> counts p from 0 (COM1 is 0), so a setting made for
// another port than the drop file's is easily missed: say which one the
// door looked for when it is unset and some other one is set.
static void warn_other_port_settings(int port) {
    static const char prefix[] = "FOSSIL_PORT";
    for (char **e = environ; *e; e++) {
        const char *s = *e;
        if (strncmp(s, prefix, sizeof prefix - 1) != 0) continue;
        char *end;
        long other = strtol(s + sizeof prefix - 1, &end, 10);
        if (end == s + sizeof prefix - 1 || *end != '=' || other == port || !end[1]) continue;
        char line[200];
        snprintf(line, sizeof line, "twkdoor: %.*s is set but not used: the drop file chose COM%d, whose "
                 "variable %s%d is unset, so the caller's line is standard input and output",
                 int(end - s), s, port + 1, prefix, port);
        dos_error_line(line);
    }
}

fossil_line *line_open(int port, char *err, size_t err_size) {
    lines_init();
    fossil_line *l = nullptr;
    for (fossil_line &s : lines)
        if (s.port < 0) { l = &s; break; }
    if (!l) { snprintf(err, err_size, "too many ports open"); return nullptr; }
    char name[32];
    snprintf(name, sizeof name, "FOSSIL_PORT%d", port);
    const char *spec = getenv(name);
    if (!spec || !*spec) {
        warn_other_port_settings(port);
        spec = "stdio";
    }
    line_clear(l);
    bool telnet = strncmp(spec, "telnet:", 7) == 0;
    if (telnet) {
        spec += 7;
        if (strcmp(spec, "stdio") != 0 && strncmp(spec, "fd:", 3) != 0) {
            snprintf(err, err_size, "telnet needs fd:N or stdio, not \"%s\"", spec);
            return nullptr;
        }
    }
    if (!line_choose(l, spec, err, err_size)) return nullptr;
    l->kind = fd_kind(l->in_fd);
    l->out_is_socket = fd_kind(l->out_fd) == LINE_SOCKET;
    if (l->kind == LINE_TTY && !line_make_raw(l, l->in_fd)) {
        snprintf(err, err_size, "%s: cannot set raw mode: %s", spec, strerror(errno));
        if (!l->is_stdio && strncmp(spec, "fd:", 3) != 0) close(l->in_fd);
        return nullptr;
    }
    l->owned = !l->is_stdio && strncmp(spec, "fd:", 3) != 0;
    l->port = port;
    if (telnet) line_start_telnet(l);
    return l;
}

void line_close(fossil_line *l) {
    if (l->telnet) {
        telnet_pump_stop(l->telnet);
        delete l->telnet;
    }
    if (l->owned) close(l->in_fd);
    line_clear(l);
}

void line_close_all() {
    if (!lines_ready) return;
    for (fossil_line &l : lines)
        if (l.port >= 0) line_close(&l);
}

// ---------------------------------------------------------------------------
// Input.

static void line_note_received(fossil_line *l, const uint8_t *p, size_t n) {
    for (size_t i = 0; i < n; i++)
        if (p[i] == 0x03 || p[i] == 0x0B) l->break_seen = true;
}

// On a telnet line the codec takes the bytes first and its answers to the
// caller's option requests go out at once.  A read that held only telnet
// commands is "nothing yet", not end of file.
static ssize_t line_read_raw(fossil_line *l, uint8_t *buf, size_t n) {
    if (!l->telnet) return read(l->in_fd, buf, n);
    uint8_t raw[LINE_IN_SIZE];
    ssize_t r = read(l->in_fd, raw, n < sizeof raw ? n : sizeof raw);
    if (r <= 0) return r;
    telnet_codec *c = &l->telnet->codec;
    size_t got = telnet_decode(c, raw, size_t(r), buf);
    if (c->reply_len) {
        line_write_raw(l, nullptr, 0);
        if (l->hung_up) { errno = EPIPE; return -1; }
    }
    if (got == 0) errno = EAGAIN;
    return got ? ssize_t(got) : -1;
}

// One read of what poll said is there.  End of file, or an error other than
// "try again", is the peer hanging up (a pty gives EIO).
static void line_read_some(fossil_line *l) {
    if (l->in_head > 0) {
        memmove(l->in, l->in + l->in_head, l->in_len);
        l->in_head = 0;
    }
    size_t room = LINE_IN_SIZE - l->in_len;
    if (room == 0) return;
    ssize_t r = line_read_raw(l, l->in + l->in_len, room);
    if (r > 0) {
        line_note_received(l, l->in + l->in_len, size_t(r));
        l->in_len += size_t(r);
    } else if (r == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
        l->hung_up = true;
    }
}

void line_fill(fossil_line *l, int wait_ms, int key_fd) {
    if (line_sighup) l->hung_up = true;
    if (l->hung_up || l->in_len == LINE_IN_SIZE) return;
    pollfd p[2] = {{l->in_fd, POLLIN | POLLRDHUP, 0}, {key_fd, POLLIN, 0}};
    int r = poll(p, key_fd >= 0 ? 2 : 1, wait_ms);
    if (r <= 0) {
        if (line_sighup) l->hung_up = true;
        return;
    }
    if (p[0].revents & POLLIN) line_read_some(l);
    else if (p[0].revents & (POLLHUP | POLLRDHUP | POLLERR | POLLNVAL)) l->hung_up = true;
}

int line_peek(const fossil_line *l) { return l->in_len ? l->in[l->in_head] : -1; }

int line_take(fossil_line *l) {
    if (!l->in_len) return -1;
    int c = l->in[l->in_head++];
    if (--l->in_len == 0) l->in_head = 0;
    return c;
}

void line_purge_input(fossil_line *l) {
    l->in_head = l->in_len = 0;
    // What the kernel holds counts as the driver's buffer: drain it too,
    // bounded so that a peer that never stops sending cannot hold us here.
    for (int i = 0; i < 16 && !l->hung_up; i++) {
        line_fill(l, 0, -1);
        if (!l->in_len) break;
        l->in_head = l->in_len = 0;
    }
    if (l->kind == LINE_TTY) tcflush(l->in_fd, TCIFLUSH);
}

// ---------------------------------------------------------------------------
// Output.

// A write to a closed pipe must not kill the door with SIGPIPE: block it
// around the write and swallow the one the write raised.
static ssize_t write_quietly(int fd, const void *buf, size_t n) {
    sigset_t pipe_set, old, pending;
    sigemptyset(&pipe_set);
    sigaddset(&pipe_set, SIGPIPE);
    sigpending(&pending);
    bool was_pending = sigismember(&pending, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_set, &old);
    ssize_t w = write(fd, buf, n);
    int e = errno;
    if (w < 0 && e == EPIPE && !was_pending) {
        timespec zero = {0, 0};
        sigtimedwait(&pipe_set, nullptr, &zero);
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    errno = e;
    return w;
}

static ssize_t line_write_fd(fossil_line *l, const uint8_t *buf, size_t n) {
    if (l->out_is_socket) return send(l->out_fd, buf, n, MSG_NOSIGNAL);
    return write_quietly(l->out_fd, buf, n);
}

// Writes all n bytes; returns only when they are written or the line is
// gone (a write error means carrier lost).
static void line_write_all(fossil_line *l, const uint8_t *buf, size_t n) {
    size_t done = 0;
    while (done < n && !l->hung_up) {
        ssize_t w = line_write_fd(l, buf + done, n - done);
        if (w > 0) {
            done += size_t(w);
        } else if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // The descriptor came to us non-blocking: wait for room.
            pollfd p = {l->out_fd, POLLOUT, 0};
            poll(&p, 1, 100);
        } else if (w < 0 && errno == EINTR) {
            if (line_sighup) l->hung_up = true;
        } else {
            l->hung_up = true;
        }
    }
}

// A telnet line sends its pending option answers first, then the bytes
// encoded, each written whole, so that nothing splits an IAC pair or a CR
// NUL.
static bool line_write_raw(fossil_line *l, const uint8_t *buf, size_t n) {
    if (!l->telnet) {
        line_write_all(l, buf, n);
        return !l->hung_up;
    }
    static uint8_t encoded[2 * LINE_OUT_SIZE];
    telnet_codec *c = &l->telnet->codec;
    line_write_all(l, c->reply, c->reply_len);
    c->reply_len = 0;
    while (n > 0 && !l->hung_up) {
        size_t part = n < LINE_OUT_SIZE ? n : LINE_OUT_SIZE;
        line_write_all(l, encoded, telnet_encode(c, buf, part, encoded, true));
        buf += part;
        n -= part;
    }
    return !l->hung_up;
}

// The codec and our opening requests; a line whose requests cannot be sent
// is hung up already.
static void line_start_telnet(fossil_line *l) {
    l->telnet = new telnet_session();
    telnet_session *s = l->telnet;
    telnet_codec_start(&s->codec);
    s->in_fd = l->in_fd;
    s->out_fd = l->out_fd;
    s->out_is_socket = l->out_is_socket;
    s->pump_fd = s->child_fd = -1;
    line_write_raw(l, nullptr, 0);
}

void line_flush(fossil_line *l) {
    line_write_raw(l, l->out, l->out_len);
    // After a hang-up the rest is lost, as it would be on a modem.
    l->out_len = 0;
}

void line_flush_all() {
    if (!lines_ready) return;
    for (fossil_line &l : lines)
        if (l.port >= 0) line_flush(&l);
}

void line_put(fossil_line *l, uint8_t c) {
    if (l->hung_up) return;
    if (l->out_len == LINE_OUT_SIZE) line_flush(l);
    l->out[l->out_len++] = c;
}

void line_purge_output(fossil_line *l) {
    l->out_len = 0;
    if (l->kind == LINE_TTY) tcflush(l->out_fd, TCOFLUSH);
}

// ---------------------------------------------------------------------------
// Carrier and DTR.

static void line_poll_carrier(fossil_line *l) {
    l->polled_ms = monotonic_coarse_ms();
    line_fill(l, 0, -1);
    if (l->hung_up) return;
    if (l->out_fd != l->in_fd) {
        // stdio over pipes: the reader of our output going away is a hang-up.
        pollfd p = {l->out_fd, 0, 0};
        if (poll(&p, 1, 0) > 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL))) l->hung_up = true;
    }
    int bits = 0;
    if (l->modem_lines && ioctl(l->in_fd, TIOCMGET, &bits) == 0) l->dcd = (bits & TIOCM_CD) != 0;
}

bool line_carrier(fossil_line *l) {
    if (line_sighup) l->hung_up = true;
    if (!l->hung_up && monotonic_coarse_ms() - l->polled_ms >= LINE_POLL_EVERY_MS) line_poll_carrier(l);
    return !l->hung_up && l->dcd;
}

// Only the hang-up events are asked for: POLLIN would be the child's data.
static bool fd_hung_up(int fd) {
    pollfd p = {fd, POLLRDHUP, 0};
    return poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLRDHUP | POLLERR | POLLNVAL));
}

bool line_lost_quietly(fossil_line *l) {
    int bits = 0;
    if (line_sighup || fd_hung_up(l->in_fd) || (l->out_fd != l->in_fd && fd_hung_up(l->out_fd)) ||
        (l->modem_lines && ioctl(l->in_fd, TIOCMGET, &bits) == 0 && !(bits & TIOCM_CD)))
        l->hung_up = true;
    return l->hung_up;
}

// Lowering DTR ends the call: the goodbye text queued before it is sent
// first.  A socket is shut down both ways, a pipe's write end replaced by
// /dev/null (the descriptor number stays taken, so nothing else lands on
// it), a tty gets DTR cleared (or its speed set to 0, the POSIX hang-up).
void line_set_dtr(fossil_line *l, bool raise) {
    int dtr = TIOCM_DTR;
    if (raise) {
        if (l->modem_lines) ioctl(l->in_fd, TIOCMBIS, &dtr);
        return;
    }
    line_flush(l);
    if (l->kind == LINE_TTY) {
        if (!l->modem_lines || ioctl(l->in_fd, TIOCMBIC, &dtr) != 0) {
            termios t;
            if (tcgetattr(l->in_fd, &t) == 0) {
                cfsetospeed(&t, B0);
                tcsetattr(l->in_fd, TCSADRAIN, &t);
            }
        }
    } else if (l->out_is_socket) {
        shutdown(l->out_fd, SHUT_RDWR);
    } else {
        int null_fd = open("/dev/null", O_WRONLY);
        if (null_fd >= 0) {
            dup2(null_fd, l->out_fd);
            close(null_fd);
        }
    }
    l->hung_up = true;
}
