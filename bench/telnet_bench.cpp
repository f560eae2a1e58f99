// The telnet pump's cost: a large archive sent with DSZ (lrzsz sz) through
// the FOSSIL stand-in, once on a plain socketpair line (fd:N, rz on the
// other end) and once on a telnet line (telnet:fd:N: the door's pump, then
// the tests' telnet client decoding for rz), alternating, in one run.
// Prints the median time of each and their ratio, for an archive's bytes
// (0xFF about once in 256) and for an 0xFF-rich file (a third 0xFF, each
// doubled on the telnet line).  Built and run by bench/telnet_bench.sh.
//
//     telnet_bench [MEGABYTES] [RUNS]
#include "platform/dos.h"
#include "platform/fossil_driver.h"
#include "tests/harness/telnet_client.h"
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

double now_s() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

pid_t spawn_receiver(int fd, const std::string &dir) {
    pid_t pid = fork();
    if (pid == 0) {
        dup2(fd, 0);
        dup2(fd, 1);
        int null_fd = open("/dev/null", O_WRONLY);
        dup2(null_fd, 2);
        if (chdir(dir.c_str()) != 0) _exit(126);
        execlp("rz", "rz", "-y", static_cast<char *>(nullptr));
        _exit(127);
    }
    return pid;
}

int wait_status(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

// One transfer in a child process of its own (a fresh driver); returns the
// seconds from DSZ's start to the receiver's end, or a negative value.
double one_transfer(bool telnet, const std::string &work, const std::string &recv) {
    int report[2];
    if (pipe(report) != 0) return -1;
    pid_t pid = fork();
    if (pid == 0) {
        int sv[2];
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) _exit(1);
        fcntl(sv[1], F_SETFD, FD_CLOEXEC);
        setenv("FOSSIL_PORT0", ((telnet ? "telnet:fd:" : "fd:") + std::to_string(sv[0])).c_str(), 1);
        fossil_regs r = {};
        r.ax = 0x0400;
        fossil_interrupt(&r);
        if (r.ax != 0x1954) _exit(2);
        pid_t relay = -1, rx;
        if (telnet) {
            int plain[2];
            if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, plain) != 0) _exit(1);
            relay = fork();
            if (relay == 0) {
                // Only its two ends: a copy of the receiver's socket or of
                // the door's line would keep the relay from seeing the end.
                for (int fd : {plain[1], sv[0], report[0], report[1]}) close(fd);
                telnet_client_log log;
                telnet_client_relay(plain[0], sv[1], telnet_client_options{}, &log);
                _exit(0);
            }
            rx = spawn_receiver(plain[1], recv);
            close(plain[0]);
            close(plain[1]);
        } else {
            rx = spawn_receiver(sv[1], recv);
        }
        close(sv[1]);
        if (chdir(work.c_str()) != 0) _exit(1);
        const char *args[] = {"CON", "handshake", "both", "sz BAT1MAIL.ZIP"};
        double t0 = now_s();
        int dsz = dos_spawn("DSZ", args, 4);
        int got = wait_status(rx);
        double t = now_s() - t0;
        if (dsz != 0 || got != 0) t = -1;
        if (relay > 0) wait_status(relay);
        if (write(report[1], &t, sizeof t) < 0) {}
        _exit(0);
    }
    close(report[1]);
    double t = -1;
    if (read(report[0], &t, sizeof t) != ssize_t(sizeof t)) t = -1;
    close(report[0]);
    wait_status(pid);
    return t;
}

bool same_file(const std::string &a, const std::string &b) {
    std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(fa), {}) == std::string(std::istreambuf_iterator<char>(fb), {});
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Incompressible bytes as in an archive: 0xFF about once in 256.
std::string archive_bytes(size_t size) {
    std::string data(size, '\0');
    uint64_t x = 88172645463325252ull;
    for (char &c : data) {
        x ^= x << 13; x ^= x >> 7; x ^= x << 17;
        c = char(x >> 24);
    }
    return data;
}

// Plain and telnet runs of one payload, alternating; prints the medians.
bool compare(const char *what, const std::string &data, int runs, const std::string &work,
             const std::string &recv) {
    std::ofstream(work + "/BAT1MAIL.ZIP", std::ios::binary) << data;
    std::vector<double> plain, telnet;
    for (int i = 0; i < runs; i++) {
        for (bool t : {false, true}) {
            double s = one_transfer(t, work, recv);
            bool ok = s >= 0 && same_file(work + "/BAT1MAIL.ZIP", recv + "/BAT1MAIL.ZIP");
            unlink((recv + "/BAT1MAIL.ZIP").c_str());
            if (!ok) { fprintf(stderr, "%s: run %d (%s) failed\n", what, i, t ? "telnet" : "plain"); return false; }
            (t ? telnet : plain).push_back(s);
        }
    }
    double p = median(plain), t = median(telnet), mb = double(data.size()) / (1 << 20);
    printf("%s\n", what);
    printf("  plain socketpair (fd:N)     median %.3f s  %.1f MB/s\n", p, mb / p);
    printf("  telnet pump (telnet:fd:N)   median %.3f s  %.1f MB/s\n", t, mb / t);
    printf("  telnet / plain              %.3f\n", t / p);
    return true;
}

}  // namespace

int main(int argc, char **argv) {
    size_t mb = argc > 1 ? size_t(atoi(argv[1])) : 8;
    int runs = argc > 2 ? atoi(argv[2]) : 5;
    char tmpl[] = "/tmp/twktnbench.XXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    std::string work = tmpl, recv = work + "/recv";
    mkdir(recv.c_str(), 0755);
    setenv("FOSSIL_CONSOLE", (work + "/console.txt").c_str(), 1);
    std::string path = getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin";
    setenv("PATH", (TWK_SOURCE_DIR "/platform/bin:" + path).c_str(), 1);
    printf("%zu MB, %d runs each, ZMODEM (sz | rz)\n", mb, runs);
    bool ok = compare("archive bytes (0xFF 1 in 256)", archive_bytes(mb << 20), runs, work, recv) &&
              compare("0xFF-rich (a third 0xFF)", telnet_ff_bytes(mb << 20, 7), runs, work, recv);
    std::string rm = "rm -rf '" + work + "'";
    return std::system(rm.c_str()) == 0 && ok ? 0 : 1;
}
