// The tests' telnet client: its codec, the relay loop, and the proxy mode
// in which this test binary fronts the real door for door_call.  Written
// apart from the door's codec on purpose, so that a fault on one side is
// not mirrored on the other.
#include "tests/harness/telnet_client.h"
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Puts a telnet client between door_call's plain bytes and a door. telnet_call_options makes this
// binary the program and names the real door in the environment; the started copy notices that in
// proxy_entry, before main, and proxy_main forks the door and runs telnet_client_relay. The
// relay's client strips commands from the door's bytes into to_plain and escapes the caller's
// bytes into to_door. The counts end in a log file that telnet_client_read_log reads back.
extern char **environ;

namespace {

enum : uint8_t { SE = 240, SB = 250, WILL = 251, WONT = 252, DO = 253, DONT = 254, IAC = 255 };
enum : uint8_t { BINARY = 0, ECHO_OPT = 1, SGA = 3, NAWS = 31 };

struct client {
    telnet_client_options opt;
    telnet_client_log *log;
    int state = 0;              // 0 data, 1 IAC, 2 verb, 3 SB, 4 SB IAC
    uint8_t verb = 0;
    bool cr = false;            // last data byte from the door was CR
    // us holds the options this side performs, him those the door performs; the refused pair
    // remembers a refusal already sent.
    bool us[256] = {}, him[256] = {}, refused_us[256] = {}, refused_him[256] = {};
    std::string to_door, to_plain;

    void send_cmd(uint8_t v, uint8_t o) { to_door += char(IAC); to_door += char(v); to_door += char(o); }

    // accepts is about what the door may do, offers about what this side will do; echo is left to
    // the door.
    bool accepts(uint8_t o) const { return o == SGA || o == ECHO_OPT || (o == BINARY && opt.accept_binary); }
    bool offers(uint8_t o) const { return o == SGA || (o == BINARY && opt.accept_binary); }

    // Only changes are answered; a refusal goes out once per option.
    void request(uint8_t v, uint8_t o) {
        log->commands[{v, o}]++;
        bool enable = v == WILL || v == DO;
        // WILL and WONT speak of the door's side, DO and DONT of ours, and the answer comes from
        // the other pair. A first WILL SGA turns him[3] on and sends DO SGA; a second finds it on
        // and sends nothing.
        bool &state_ = v == WILL || v == WONT ? him[o] : us[o];
        bool &refused = v == WILL || v == WONT ? refused_him[o] : refused_us[o];
        bool ok = v == WILL || v == WONT ? accepts(o) : offers(o);
        uint8_t yes = v == WILL || v == WONT ? DO : WILL, no = v == WILL || v == WONT ? DONT : WONT;
        if (enable && !state_) {
            if (ok) { state_ = true; send_cmd(yes, o); }
            else if (!refused) { refused = true; send_cmd(no, o); }
        } else if (!enable && state_) {
            state_ = false;
            send_cmd(no, o);
        }
    }

    void data(uint8_t c) {
        // CR NUL is telnet's bare carriage return, so the NUL goes unless the door sends binary.
        // It is counted either way, and cr must be read before this byte replaces it.
        bool drop = c == 0 && cr && !him[BINARY];
        if (c == 0 && cr) log->nul_after_cr++;
        cr = c == '\r';
        if (drop) return;
        to_plain += char(c);
        log->data_bytes++;
    }

    void from_door(const uint8_t *p, size_t n) {
        // state and verb outlive the call, so a command may be split between two reads.
        for (size_t i = 0; i < n; i++) {
            uint8_t c = p[i];
            if (state != 0 || c == IAC) log->command_bytes++;
            switch (state) {
            case 0: if (c == IAC) state = 1; else data(c); break;
            case 1:
                // IAC IAC is one data byte of 255, so the two just counted as command bytes are
                // taken back. With IAC out of the way, values from WILL up are the four verbs.
                if (c == IAC) { log->command_bytes -= 2; data(c); state = 0; }
                else if (c >= WILL) { verb = c; state = 2; }
                else state = c == SB ? 3 : 0;
                break;
            case 2: request(verb, c); state = 0; break;
            // The content of a subnegotiation is skipped. A doubled IAC stays inside it; IAC with
            // another byte, normally SE, ends it.
            case 3: if (c == IAC) state = 4; break;
            default: state = c == IAC ? 3 : 0; break;
            }
        }
    }

    void from_plain(const uint8_t *p, size_t n) {
        if (opt.flood) flood(64);
        for (size_t i = 0; i < n; i++) {
            // 255 is doubled and a bare CR gets a NUL unless this side sends binary; CR LF goes
            // out as it is.
            to_door += char(p[i]);
            if (p[i] == IAC) to_door += char(IAC);
            else if (p[i] == '\r' && !us[BINARY] && (i + 1 == n || p[i + 1] != '\n')) to_door += '\0';
        }
    }

    // Requests for every option, both ways, flips of the supported ones and
    // endless subnegotiations, none of which a door should answer twice.
    void flood(int rounds) {
        // Even rounds ask for an option and odd ones withdraw it. A round is 256 * 6 + 15 = 1551
        // bytes, so the 400 rounds of start queue 620400.
        for (int r = 0; r < rounds; r++) {
            for (int o = 0; o < 256; o++) {
                send_cmd(uint8_t(r % 2 ? DONT : DO), uint8_t(o));
                send_cmd(uint8_t(r % 2 ? WONT : WILL), uint8_t(o));
            }
            // The length is given because the bytes hold a NUL, which would end the string early.
            to_door += std::string("\xff\xfa\x18\x00VT100\xff\xff\xff\xf0\xff\xf1", 15);
        }
    }

    void start() {
        send_cmd(WILL, NAWS);
        // The width's low byte equals IAC and so is doubled, which makes the door undo the escape
        // within a subnegotiation.
        to_door += std::string("\xff\xfa\x1f\x00\xff\xff\x00\x19\xff\xf0", 10);    // 255 x 25
        if (opt.flood) flood(400);
    }
};

bool send_some(int fd, std::string &pending) {
    ssize_t w = send(fd, pending.data(), pending.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    // Keeps what the socket did not take. A full socket is no failure, and MSG_NOSIGNAL turns a
    // closed peer into an error instead of SIGPIPE.
    if (w > 0) pending.erase(0, size_t(w));
    return w > 0 || errno == EAGAIN || errno == EINTR;
}

// Reads into fn; false at end of file or error.
template <class F> bool read_some(int fd, F fn) {
    uint8_t buf[65536];
    // recv works on sockets alone, so both descriptors of the relay must be sockets.
    ssize_t r = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
    if (r > 0) fn(buf, size_t(r));
    return r > 0 || (r < 0 && (errno == EAGAIN || errno == EINTR));
}

void write_log(const std::string &path, const telnet_client_log &log) {
    if (path.empty()) return;
    std::ofstream f(path);
    // telnet_client_read_log reads these fields in the same order.
    f << "bytes " << log.command_bytes << " " << log.data_bytes << " " << log.nul_after_cr << " "
      << log.binary_from_door << " " << log.binary_to_door << "\n";
    for (const auto &[k, n] : log.commands) f << k.first << " " << k.second << " " << n << "\n";
}

// Proxy mode: argv are the door's arguments; the door is started on a
// socketpair and the proxy relays between it and fd 0 (door_call's line).
int proxy_main(int argc, char **argv) {
    telnet_client_options t;
    std::string door = getenv("TWK_TELNET_DOOR");
    t.accept_binary = strcmp(getenv("TWK_TELNET_BINARY") ? getenv("TWK_TELNET_BINARY") : "1", "1") == 0;
    t.stdio_line = getenv("TWK_TELNET_STDIO") != nullptr;
    t.flood = getenv("TWK_TELNET_FLOOD") != nullptr;
    t.log_path = getenv("TWK_TELNET_LOG") ? getenv("TWK_TELNET_LOG") : "";
    // Removed once copied, so the door does not inherit them.
    for (const char *k : {"TWK_TELNET_DOOR", "TWK_TELNET_BINARY", "TWK_TELNET_STDIO", "TWK_TELNET_FLOOD", "TWK_TELNET_LOG"})
        unsetenv(k);
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) return 125;
    // The door must not hold the proxy's end; sv[1] stays open across exec, as the port setting
    // may name it by number.
    fcntl(sv[0], F_SETFD, FD_CLOEXEC);
    std::string spec = t.stdio_line ? "telnet:stdio" : "telnet:fd:" + std::to_string(sv[1]);
    setenv("FOSSIL_PORT0", spec.c_str(), 1);
    pid_t pid = fork();
    if (pid == 0) {
        int null_fd = open("/dev/null", O_RDWR);
        // On a stdio line the door's input and output are the line itself; otherwise input is
        // empty and output joins stderr, apart from the line.
        dup2(t.stdio_line ? sv[1] : null_fd, 0);
        dup2(t.stdio_line ? sv[1] : 2, 1);
        std::vector<char *> args = {door.data()};
        for (int i = 1; i < argc; i++) args.push_back(argv[i]);
        args.push_back(nullptr);
        execve(door.c_str(), args.data(), environ);
        // Reached when execve fails; _exit keeps the child from running the parent's exit
        // handlers.
        _exit(127);
    }
    // With this copy open the relay would not see end of file when the door exits.
    close(sv[1]);
    telnet_client_log log;
    telnet_client_relay(0, sv[0], t, &log);
    write_log(t.log_path, log);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    // A door killed by signal 9 gives 137, as in a shell.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

struct proxy_entry {
    proxy_entry() {
        if (!getenv("TWK_TELNET_DOOR")) return;
        // A constructor gets no argv, so the words are read from /proc. They must be complete
        // before their pointers are taken, since a growing vector moves its strings.
        std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
        std::vector<std::string> words;
        for (std::string w; std::getline(cmdline, w, '\0');) words.push_back(w);
        std::vector<char *> argv;
        for (std::string &w : words) argv.push_back(w.data());
        _exit(proxy_main(int(argv.size()), argv.data()));
    }
} entry;

}  // namespace

int telnet_client_log::count(int verb, int option) const {
    auto it = commands.find({verb, option});
    return it == commands.end() ? 0 : it->second;
}

void telnet_client_relay(int plain_fd, int telnet_fd, const telnet_client_options &t, telnet_client_log *log) {
    client c;
    c.opt = t;
    c.log = log;
    c.start();
    bool plain_open = true, telnet_open = true;
    const size_t limit = 1 << 20;
    while (telnet_open && (plain_open || !c.to_plain.empty())) {
        // A side is read while the buffer it feeds is below 1 MB, so a slow reader holds back the
        // other side. POLLOUT is asked for with bytes pending, or poll would return at once for
        // ever.
        pollfd f[2] = {
            {plain_fd, short((plain_open && c.to_door.size() < limit ? POLLIN : 0) | (c.to_plain.empty() ? 0 : POLLOUT)), 0},
            {telnet_fd, short((c.to_plain.size() < limit ? POLLIN : 0) | (c.to_door.empty() ? 0 : POLLOUT)), 0},
        };
        if (poll(f, 2, -1) < 0 && errno != EINTR) break;
        if (f[1].revents & POLLOUT && !send_some(telnet_fd, c.to_door)) telnet_open = false;
        if (f[0].revents & POLLOUT && !send_some(plain_fd, c.to_plain)) { plain_open = false; c.to_plain.clear(); }
        // A hang-up is read as well, to fetch the last bytes before end of file.
        if (f[1].revents & (POLLIN | POLLHUP | POLLERR) &&
            !read_some(telnet_fd, [&](const uint8_t *p, size_t n) { c.from_door(p, n); }))
            telnet_open = false;
        if (plain_open && f[0].revents & (POLLIN | POLLHUP | POLLERR) &&
            !read_some(plain_fd, [&](const uint8_t *p, size_t n) { c.from_plain(p, n); })) {
            plain_open = false;
            c.to_plain.clear();
        }
    }
    // Whatever the door said last still reaches the caller's side.
    while (plain_open && !c.to_plain.empty()) {
        pollfd f = {plain_fd, POLLOUT, 0};
        if (poll(&f, 1, 1000) <= 0 || !send_some(plain_fd, c.to_plain)) break;
    }
    log->binary_from_door = c.him[BINARY];
    log->binary_to_door = c.us[BINARY];
    // shutdown ends the line for other holders of the socket too, so a door still reading sees end
    // of file before proxy_main waits for it.
    shutdown(plain_fd, SHUT_RDWR);
    shutdown(telnet_fd, SHUT_RDWR);
}

call_options telnet_call_options(const call_options &o, const telnet_client_options &t) {
    call_options r = o;
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    // readlink adds no terminator; on failure the program name is empty.
    self[n > 0 ? n : 0] = 0;
    r.program = self;
    r.env.push_back({"TWK_TELNET_DOOR", o.program});
    r.env.push_back({"TWK_TELNET_BINARY", t.accept_binary ? "1" : "0"});
    // Set just when wanted, because proxy_main tests these for presence, not value.
    if (t.stdio_line) r.env.push_back({"TWK_TELNET_STDIO", "1"});
    if (t.flood) r.env.push_back({"TWK_TELNET_FLOOD", "1"});
    if (!t.log_path.empty()) r.env.push_back({"TWK_TELNET_LOG", t.log_path});
    return r;
}

std::string telnet_ff_bytes(size_t size, uint32_t seed) {
    std::string s = std::string("\r\0\r\n\xff\xfb\x01\xff\xfd\x00\xff\xff\xff\xfa", 14);
    while (s.size() < size) {
        // Unsigned wrap-around makes the bytes repeatable for a seed; roughly a third become 0xFF.
        // A size below 14 cuts the fixed opening.
        seed = seed * 1103515245u + 12345u;
        s += char(seed % 3 == 0 ? 0xFF : uint8_t(seed >> 16));
    }
    s.resize(size);
    return s;
}

bool telnet_client_read_log(const std::string &path, telnet_client_log *log) {
    std::ifstream f(path);
    std::string word;
    // On false, log may already be partly filled.
    if (!(f >> word >> log->command_bytes >> log->data_bytes >> log->nul_after_cr >> log->binary_from_door >>
          log->binary_to_door))
        return false;
    int v, o, n;
    while (f >> v >> o >> n) log->commands[{v, o}] = n;
    return true;
}
