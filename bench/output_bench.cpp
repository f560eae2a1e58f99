// The caller-output path against the floor: N megabytes of 80-column text
// lines sent with send_to_caller (carrier question, FOSSIL transmit, local
// echo and screen check per character, as the door sends everything) to a
// socketpair, then the same bytes written with plain 8 KB write() calls to
// another socketpair.  A child reads and discards the far end of each.
// Built and run by bench/call_bench.py:  output_bench MEGABYTES
#include "comm/comm.h"
#include "common/call_state.h"
#include "platform/fossil_line.h"
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A socketpair whose far end a child drains; returns the near end.
int drained_socket(pid_t *reader) {
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) { perror("socketpair"); exit(1); }
    *reader = fork();
    if (*reader == 0) {
        close(sv[0]);
        char buf[65536];
        while (read(sv[1], buf, sizeof buf) > 0) {}
        _exit(0);
    }
    close(sv[1]);
    return sv[0];
}

double seconds_since(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// Lines as a message listing has them: 78 characters and CR LF.
std::string sample_line(int n) {
    std::string s = "Mesg# " + std::to_string(n) + " in Group 7 (AREA_7) From Someone Somewhere to All";
    while (s.size() < 78) s += char('a' + (s.size() * 7 + size_t(n)) % 26);
    return s + "\r\n";
}

double door_run(const std::string &text) {
    pid_t reader;
    int fd = drained_socket(&reader);
    std::string spec = "fd:" + std::to_string(fd);
    setenv("FOSSIL_PORT0", spec.c_str(), 1);
    call_state_reset();
    call.current_port = 0;
    fossil_start(0);
    auto t = std::chrono::steady_clock::now();
    for (size_t at = 0; at < text.size(); at += 80)
        send_to_caller(0, text.substr(at, 80).c_str());
    fossil_flush_output(0);
    shutdown(fd, SHUT_WR);
    waitpid(reader, nullptr, 0);
    double seconds = seconds_since(t);
    line_close(line_find(0));       // the next run's 04h opens its own socket
    close(fd);
    return seconds;
}

double plain_run(const std::string &text) {
    pid_t reader;
    int fd = drained_socket(&reader);
    auto t = std::chrono::steady_clock::now();
    for (size_t at = 0; at < text.size();) {
        size_t n = text.size() - at < 8192 ? text.size() - at : 8192;
        ssize_t w = write(fd, text.data() + at, n);
        if (w <= 0) { perror("write"); exit(1); }
        at += size_t(w);
    }
    shutdown(fd, SHUT_WR);
    waitpid(reader, nullptr, 0);
    double seconds = seconds_since(t);
    close(fd);
    return seconds;
}

}  // namespace

int main(int argc, char **argv) {
    double mb = argc > 1 ? atof(argv[1]) : 8;
    std::string text;
    for (int n = 1; text.size() < size_t(mb * 1e6); n++) text += sample_line(n);
    // The best of three of each: the machine may be shared.
    double plain = 1e9, door = 1e9;
    for (int run = 0; run < 3; run++) {
        plain = std::min(plain, plain_run(text));
        door = std::min(door, door_run(text));
    }
    double bytes = double(text.size());
    printf("plain %.3f s, %.1f MB/s\n", plain, bytes / plain / 1e6);
    printf("door %.3f s, %.1f MB/s\n", door, bytes / door / 1e6);
    printf("ratio %.1f\n", door / plain);
    return 0;
}
