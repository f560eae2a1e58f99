// The pump between a child program's socketpair and a telnet line.  Each
// direction has one buffer; a side is read only when its buffer has been
// written out, so neither side can run ahead of the other and a stalled
// reader never blocks the opposite direction.  When the child ends, the
// door closes its copy of the child's end and wakes the pump, which sends
// what the child left in the pair and stops; bytes for the child that it
// never took go back to the door (keys typed while an archiver ran), and
// what the caller sends afterwards stays on the line for the door.  A hang-up shuts the pair down, so that the child sees
// its line close.
#include "platform/telnet_pump.h"
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <initializer_list>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

enum : size_t { PUMP_CHUNK = 65536 };
enum { PUMP_DRAIN_IDLE_MS = 2000 };

struct pump_state {
    telnet_session *s;
    uint8_t raw[PUMP_CHUNK];
    uint8_t to_child[PUMP_CHUNK];
    size_t tc_len = 0, tc_at = 0;
    uint8_t to_line[2 * PUMP_CHUNK + TN_REPLY_SIZE];
    size_t tl_len = 0, tl_at = 0;
    bool stopping = false, child_eof = false;
};

static bool would_block() { return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR; }

// A pipe that polled writable takes PIPE_BUF bytes without blocking.
static ssize_t pump_write(int fd, bool socket, const uint8_t *p, size_t n) {
    if (socket) return send(fd, p, n, MSG_DONTWAIT | MSG_NOSIGNAL);
    return write(fd, p, n < PIPE_BUF ? n : PIPE_BUF);
}

static void from_line(pump_state *p) {
    telnet_session *s = p->s;
    ssize_t r = read(s->in_fd, p->raw, sizeof p->raw);
    if (r > 0) {
        p->tc_len = telnet_decode(&s->codec, p->raw, size_t(r), p->to_child);
        p->tc_at = 0;
    } else if (r == 0 || !would_block()) {
        s->peer_gone = true;
    }
}

static void from_child(pump_state *p) {
    ssize_t r = recv(p->s->pump_fd, p->raw, sizeof p->raw, MSG_DONTWAIT);
    if (r > 0) {
        p->tl_len = telnet_encode(&p->s->codec, p->raw, size_t(r), p->to_line, false);
        p->tl_at = 0;
    } else if (r == 0 || !would_block()) {
        p->child_eof = true;
    }
}

static void to_child(pump_state *p) {
    ssize_t w = pump_write(p->s->pump_fd, true, p->to_child + p->tc_at, p->tc_len - p->tc_at);
    if (w > 0) p->tc_at += size_t(w);
    else if (w < 0 && !would_block()) p->tc_at = p->tc_len;    // the child is gone
    if (p->tc_at == p->tc_len) p->tc_len = p->tc_at = 0;
}

static void to_line(pump_state *p) {
    telnet_session *s = p->s;
    ssize_t w = pump_write(s->out_fd, s->out_is_socket, p->to_line + p->tl_at, p->tl_len - p->tl_at);
    if (w > 0) p->tl_at += size_t(w);
    else if (w < 0 && !would_block()) s->peer_gone = true;
    if (p->tl_at == p->tl_len) p->tl_len = p->tl_at = 0;
}

// Negotiation answers go out between whole encoded chunks.
static void queue_replies(pump_state *p) {
    telnet_codec *c = &p->s->codec;
    if (p->tl_len || !c->reply_len) return;
    memcpy(p->to_line, c->reply, c->reply_len);
    p->tl_len = c->reply_len;
    p->tl_at = 0;
    c->reply_len = 0;
}

// One poll and what it allows; false when the pump is done.
static bool pump_step(pump_state *p) {
    telnet_session *s = p->s;
    queue_replies(p);
    if (p->stopping && p->child_eof && !p->tl_len) return false;   // all the child left is sent
    pollfd f[4] = {
        {s->in_fd, short(!p->tc_len && !p->stopping ? POLLIN | POLLRDHUP : 0), 0},
        {s->pump_fd, short((!p->tl_len && !p->child_eof ? POLLIN : 0) | (p->tc_len ? POLLOUT : 0)), 0},
        {s->out_fd, short(p->tl_len ? POLLOUT : 0), 0},
        {s->stop_pipe[0], short(p->stopping ? 0 : POLLIN), 0},
    };
    int r = poll(f, 4, p->stopping ? PUMP_DRAIN_IDLE_MS : -1);
    if (r < 0) return errno == EINTR;
    if (r == 0) return false;                   // draining, and nothing moved for a while
    if (f[0].revents & POLLIN) from_line(p);
    else if (f[0].revents & (POLLHUP | POLLERR | POLLNVAL)) s->peer_gone = true;
    if (f[1].revents & POLLOUT) to_child(p);
    if (f[1].revents & POLLIN) from_child(p);
    else if (f[1].revents & (POLLHUP | POLLERR) && !p->tc_len) p->child_eof = true;
    if (f[2].revents & POLLOUT) to_line(p);
    else if (f[2].revents & (POLLHUP | POLLERR | POLLNVAL)) s->peer_gone = true;
    if (f[3].revents) {
        p->stopping = true;
        s->unread.append(reinterpret_cast<char *>(p->to_child + p->tc_at), p->tc_len - p->tc_at);
        p->tc_len = p->tc_at = 0;
    }
    return !s->peer_gone;
}

static void *pump_main(void *arg) {
    pump_state *p = new pump_state;
    p->s = static_cast<telnet_session *>(arg);
    while (pump_step(p)) {}
    if (p->s->peer_gone) shutdown(p->s->pump_fd, SHUT_RDWR);
    delete p;
    return nullptr;
}

bool telnet_pump_running(const telnet_session *s) { return s->pump_fd >= 0; }

int telnet_pump_start(telnet_session *s) {
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return -1;
    if (pipe2(s->stop_pipe, O_CLOEXEC) != 0) {
        close(pair[0]);
        close(pair[1]);
        return -1;
    }
    s->pump_fd = pair[0];
    s->child_fd = pair[1];
    s->peer_gone = false;
    s->unread.clear();
    s->codec.fold_cr = s->codec.after_cr = false;
    // The pump takes no signals: SIGHUP and the rest stay the door's.
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &old);
    int e = pthread_create(&s->thread, nullptr, pump_main, s);
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    if (e == 0) return s->child_fd;
    for (int fd : {pair[0], pair[1], s->stop_pipe[0], s->stop_pipe[1]}) close(fd);
    s->pump_fd = s->child_fd = -1;
    return -1;
}

// The child's end is shut for writing, not closed: the pump then sees the
// end of what the child wrote, and what the child never read can still be
// taken back from its receive queue, followed by what the pump still held.
bool telnet_pump_stop(telnet_session *s) {
    if (s->pump_fd < 0) return true;
    shutdown(s->child_fd, SHUT_WR);
    char wake = 1;
    if (write(s->stop_pipe[1], &wake, 1) < 0) {}
    pthread_join(s->thread, nullptr);
    std::string held;
    held.swap(s->unread);
    char buf[4096];
    ssize_t r;
    while ((r = recv(s->child_fd, buf, sizeof buf, MSG_DONTWAIT)) > 0 && s->unread.size() < TN_UNREAD_MAX)
        s->unread.append(buf, size_t(r));
    s->unread += held;
    for (int fd : {s->child_fd, s->pump_fd, s->stop_pipe[0], s->stop_pipe[1]}) close(fd);
    s->pump_fd = s->child_fd = -1;
    s->codec.fold_cr = true;
    s->codec.after_cr = false;
    s->unread.resize(telnet_fold_cr(&s->codec, reinterpret_cast<uint8_t *>(s->unread.data()), s->unread.size()));
    return !s->peer_gone;
}
