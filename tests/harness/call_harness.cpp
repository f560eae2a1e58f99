// The call harness: a child door process on a socketpair (or, in a local
// call, a pty console), with bounded waits everywhere, and the typical BBS
// fixture.  Every child runs in a session of its own, so a kill at a time
// limit takes it with it (the door's own children, in sessions of theirs,
// get SIGHUP when the door dies).
#include "tests/harness/call_harness.h"
#include <gtest/gtest.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

// Runs the door as a child process and plays the caller on the other end of its line. start builds
// the line and environment and forks; after that the bytes the door sends collect in received, and
// expect moves seen past each text it finds. wait_exit reaps the door and checks its stderr for
// sanitizer reports, and the destructor kills and reaps what is still running. A peer program such
// as rz can take over the line for a while, during which the harness must not read from it. The
// fixture at the end supplies the BBS directory the door runs in.
extern char **environ;

namespace {

// A steady clock, so that a change of the system time can't stretch or cut a deadline.
long long now_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// The door's environment: ours, without the settings a test must not
// inherit, with the stand-in programs first on PATH.
std::vector<std::string> child_environment(const call_options &o, const std::string &console) {
    std::map<std::string, std::string> env;
    for (char **e = environ; *e; e++) {
        const char *eq = std::strchr(*e, '=');
        if (eq)
            env[std::string(*e, size_t(eq - *e))] = eq + 1;
    }
    for (auto it = env.begin(); it != env.end();)
        it = it->first.rfind("FOSSIL_", 0) == 0 || it->first == "TCNODE" || it->first == "DOS_ROOT"
                 ? env.erase(it) : std::next(it);
    std::string path = env.count("PATH") ? env["PATH"] : "/usr/bin:/bin";
    env["PATH"] = std::string(TWK_SOURCE_DIR "/platform/bin:") + path;
    env["FOSSIL_CONSOLE"] = console;
    // Applied before the test's own settings, so a test that sets one of these variables replaces
    // the exit code as well.
    for (const char *tool : {"ASAN_OPTIONS", "UBSAN_OPTIONS"})
        env[tool] = with_sanitizer_exit_code(env[tool]);
    if (!o.dos_root.empty())
        env["DOS_ROOT"] = o.dos_root;
    for (const auto &[k, v] : o.env)
        env[k] = v;
    // Removal comes last and wins over everything set above, PATH included.
    for (const std::string &k : o.unset)
        env.erase(k);
    std::vector<std::string> out;
    for (const auto &[k, v] : env)
        out.push_back(k + "=" + v);
    return out;
}

// The pointers lead into the strings of v, which must stay alive and unchanged until exec. The
// closing null is the end mark exec needs.
std::vector<char *> c_strings(std::vector<std::string> &v) {
    std::vector<char *> out;
    for (std::string &s : v)
        out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

// A pty in raw mode, as the console will set it anyway; keys typed before
// the door reads them stay queued.  Returns the master, the slave's path in
// *slave and a slave descriptor the harness holds in *held (so that reading
// the master before the door opens the slave is not an error).
int open_raw_pty(std::string *slave, int *held) {
    int m = posix_openpt(O_RDWR | O_NOCTTY);
    if (m < 0 || grantpt(m) != 0 || unlockpt(m) != 0) {
        if (m >= 0) close(m);
        return -1;
    }
    // Without this the door would inherit the master end of its own terminal.
    fcntl(m, F_SETFD, FD_CLOEXEC);
    *slave = ptsname(m);
    *held = open(slave->c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (*held >= 0) {
        struct termios t;
        tcgetattr(*held, &t);
        // Raw mode turns off echo and line-end translation, so received holds the bytes just as
        // the door wrote them.
        cfmakeraw(&t);
        tcsetattr(*held, TCSANOW, &t);
        struct winsize ws = {25, 80, 0, 0};
        ioctl(*held, TIOCSWINSZ, &ws);
    }
    return m;
}

// In the child after fork: only async-signal-safe calls until exec.
[[noreturn]] void exec_child(const std::string &dir, int line_fd, const std::string &tty,
                             int err_fd, std::vector<char *> &argv, std::vector<char *> &envp) {
    // The new session makes the child leader of a group numbered by its pid, which is what the
    // kills of -pid_ rely on. It must also come before the open below, as only a session leader
    // without a terminal can gain one.
    setsid();
    if (!tty.empty()) {
        line_fd = open(tty.c_str(), O_RDWR);    // becomes the controlling terminal
    }
    if (line_fd < 0) _exit(126);
    dup2(line_fd, 0);
    dup2(line_fd, 1);
    // With no separate stderr file, error output goes to the line along with the rest.
    dup2(err_fd >= 0 ? err_fd : line_fd, 2);
    // Descriptors 0 to 2 are spared, since closing one would undo the dup2 calls above.
    if (line_fd > 2) close(line_fd);
    if (err_fd > 2) close(err_fd);
    if (chdir(dir.c_str()) != 0) _exit(126);
    execve(argv[0], argv.data(), envp.data());
    // Reached only when execve fails. _exit is used so that the child doesn't run the test
    // program's exit handlers or flush its buffers.
    _exit(127);
}

// Follows the shell's convention: a child ended by SIGKILL, signal 9, gives 137.
int decode_status(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

}  // namespace

door_call::~door_call() {
    if (peer_ > 0) { kill(-peer_, SIGKILL); waitpid(peer_, nullptr, 0); }
    if (pid_ > 0) { kill(-pid_, SIGKILL); waitpid(pid_, nullptr, 0); }
    // Covers a test that never called wait_exit; stderr is read after the door is dead, so the
    // report is as complete as it will get.
    if (!stderr_path.empty()) check_sanitizer_report();
    if (fd_ >= 0) close(fd_);
    if (pty_slave_ >= 0) close(pty_slave_);
}

bool door_call::start(const call_options &o) {
    // A local call without a named console gets the pty as its console; a remote call gets one
    // only when line_on_pty asks for it. A local call with a named console uses the socketpair.
    console_on_pty_ = o.local && o.console.empty();
    pty_ = console_on_pty_ || (o.line_on_pty && !o.local);
    // This limit runs from the start of the call and caps expect and reap, however long a time-out
    // they are given.
    hard_deadline_ms_ = now_ms() + 1000LL * o.kill_after_seconds;
    int child_fd = -1;
    std::string tty;
    if (pty_) {
        fd_ = open_raw_pty(&tty, &pty_slave_);
        console_path = console_on_pty_ ? tty : o.dir + "/console.txt";
    } else {
        int sv[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) == 0) {
            fd_ = sv[0];
            child_fd = sv[1];
        }
        console_path = o.dir + "/console.txt";
    }
    if (!o.console.empty())
        console_path = o.console;
    // The reason goes into received, where tests that print the call's output will show it.
    if (fd_ < 0) { received = "harness: no socketpair or pty"; return false; }
    stderr_path = o.dir + "/stderr.txt";
    int err_fd = console_on_pty_ && o.stderr_on_console ? -1
                                             : open(stderr_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    std::vector<std::string> args = {o.program};
    args.insert(args.end(), o.args.begin(), o.args.end());
    std::vector<std::string> env = child_environment(o, console_path);
    // All strings and pointer arrays are built before the fork, because allocating memory in the
    // child isn't async-signal-safe.
    std::vector<char *> argv = c_strings(args), envp = c_strings(env);
    pid_ = fork();
    if (pid_ == 0)
        exec_child(o.dir, child_fd, tty, err_fd, argv, envp);
    // If the harness kept the door's end open, it would never see end of file when the door exits.
    if (child_fd >= 0) close(child_fd);
    if (err_fd >= 0) close(err_fd);
    if (pid_ < 0) { received = "harness: fork failed"; return false; }
    // True means only that the fork worked. A program that can't be run shows up later as exit
    // code 126 or 127.
    return true;
}

bool door_call::send(const std::string &bytes) {
    if (fd_ < 0) return false;
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = pty_ ? write(fd_, bytes.data() + done, bytes.size() - done)
                         : ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

// Waits up to timeout_ms for bytes; false when the line is closed.
bool door_call::read_some(int timeout_ms) {
    if (fd_ < 0 || line_closed) return false;
    struct pollfd p = {fd_, POLLIN, 0};
    int r = poll(&p, 1, timeout_ms);
    // A time-out returns true as well: the result says that the line is still open, not that bytes
    // came.
    if (r <= 0) return r == 0 || errno == EINTR;
    char buf[4096];
    ssize_t n = read(fd_, buf, sizeof buf);
    if (n > 0) { received.append(buf, size_t(n)); return true; }
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return true;
    line_closed = true;             // end of file, or EIO once the pty's slave is gone
    return false;
}

bool door_call::expect(const std::string &text, int timeout_ms) {
    long long deadline = std::min(now_ms() + timeout_ms, hard_deadline_ms_);
    for (;;) {
        // The search starts at seen, so text already matched can't satisfy a second expect, and
        // whatever lies before the match is skipped.
        size_t at = received.find(text, seen);
        if (at != std::string::npos) { seen = at + text.size(); return true; }
        long long left = deadline - now_ms();
        // The last bytes may still be queued when time runs out or the door ends, so they are read
        // and searched once more before giving up.
        if (left <= 0 || (pty_ && door_gone())) {
            drain_now();
            at = received.find(text, seen);
            if (at == std::string::npos) return false;
            seen = at + text.size();
            return true;
        }
        // Waiting in slices of at most 100 ms lets the loop notice on a pty that the door has
        // gone.
        if (!read_some(int(std::min(left, 100LL))) && line_closed) {
            at = received.find(text, seen);
            if (at == std::string::npos) return false;
            seen = at + text.size();
            return true;
        }
    }
}

void door_call::drain_now() {
    for (;;) {
        size_t before = received.size();
        // Since read_some also returns true when nothing came, an unchanged size is the sign that
        // the queue is empty.
        if (!read_some(0) || received.size() == before) return;
    }
}

void door_call::collect(int ms) {
    long long deadline = now_ms() + ms;
    while (now_ms() < deadline && (read_some(int(deadline - now_ms())) || !line_closed)) {}
}

void door_call::drop_carrier() {
    if (fd_ >= 0) {
        // A peer may hold copies of this socket, so closing ours would not end the line; shutdown
        // ends it for all holders.
        if (!pty_) shutdown(fd_, SHUT_RDWR);
        close(fd_);
    }
    fd_ = -1;
    line_closed = true;
}

// A local call's pty never reports the end (the harness holds the slave),
// so the door's end is seen by reaping it.
bool door_call::door_gone() {
    if (pid_ <= 0) return true;
    int status;
    if (waitpid(pid_, &status, WNOHANG) != pid_) return false;
    // Clearing the pid prevents a second wait or a kill of a number since reused. The stored code
    // is what wait_exit returns later.
    pid_ = -1;
    exit_code_ = decode_status(status);
    return true;
}

// Waits for pid, draining the line meanwhile when asked; kills the child's
// session at the time-out.  Returns the exit code or -1.
int door_call::reap(pid_t &pid, int timeout_ms, bool drain) {
    long long deadline = std::min(now_ms() + timeout_ms, hard_deadline_ms_);
    for (;;) {
        int status;
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) { pid = -1; return decode_status(status); }
        if (now_ms() >= deadline) break;
        // Reading while waiting keeps the door from blocking on a full line buffer. The sleep
        // prevents a busy loop when there is no reading to wait in.
        if (!drain || !read_some(20) || line_closed)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The group kill finds nothing if the child hasn't yet set up its own group, so the process
    // itself is signalled too.
    kill(-pid, SIGKILL);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    pid = -1;
    timed_out = true;
    return -1;
}

int door_call::wait_exit(int timeout_seconds) {
    if (pid_ <= 0) return exit_code_;
    // Draining is off while a peer is running, because both read the same line and bytes taken
    // here would be lost to the peer.
    int code = exit_code_ = reap(pid_, 1000 * timeout_seconds, peer_ <= 0);
    drain_now();
    check_sanitizer_report();
    return code;
}

std::string with_sanitizer_exit_code(const std::string &options) {
    std::string out = options;
    if (!out.empty()) out += ':';
    // Placed last because the sanitizers let a later setting override an earlier one:
    // "detect_leaks=0" becomes "detect_leaks=0:exitcode=" and the number.
    out += "exitcode=";
    out += std::to_string(SANITIZER_EXIT_CODE);
    return out;
}

bool sanitizer_reported(const std::string &stderr_text, int exit_code) {
    bool report = exit_code == SANITIZER_EXIT_CODE;
    // The text is searched as well as the exit code, since the undefined-behaviour sanitizer by
    // default reports and lets the program go on to a normal exit.
    for (const char *mark : {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", ": runtime error: ",
                             "SUMMARY: UndefinedBehaviorSanitizer"})
        report = report || stderr_text.find(mark) != std::string::npos;
    return report;
}

void door_call::check_sanitizer_report() {
    // Both wait_exit and the destructor come here; the flag keeps one report from failing the test
    // twice.
    if (sanitizer_checked_) return;
    sanitizer_checked_ = true;
    std::string err = door_stderr();
    if (sanitizer_reported(err, exit_code_)) ADD_FAILURE() << "the door's sanitizer report (exit " << exit_code_ << "):\n" << err;
}

bool door_call::start_peer(const std::vector<std::string> &argv, const std::string &cwd) {
    // One peer at a time: a finished one must be reaped by wait_peer before the next can start.
    if (fd_ < 0 || peer_ > 0) return false;
    std::vector<std::string> args = argv;
    std::vector<char *> av = c_strings(args);
    peer_ = fork();
    if (peer_ == 0) {
        // A group of its own lets kill_peer reach programs the peer starts, without touching the
        // test program.
        setpgid(0, 0);
        dup2(fd_, 0);
        dup2(fd_, 1);
        if (fd_ > 2) close(fd_);
        if (chdir(cwd.c_str()) != 0) _exit(126);
        execvp(av[0], av.data());
        _exit(127);
    }
    return peer_ > 0;
}

int door_call::wait_peer(int timeout_seconds) {
    if (peer_ <= 0) return -1;
    // Must not drain: the line's bytes belong to the peer until it ends.
    return reap(peer_, 1000 * timeout_seconds, false);
}

int door_call::run_peer(const std::vector<std::string> &argv, const std::string &cwd,
                        int timeout_seconds) {
    return start_peer(argv, cwd) ? wait_peer(timeout_seconds) : -1;
}

std::string door_call::transcript() const {
    std::string bytes;
    if (console_on_pty_) return bytes;  // the console is the pty: what it showed is in `received`
    bbs_read_file(console_path, &bytes);
    return bytes;
}

std::string door_call::door_stderr() const {
    std::string bytes;
    bbs_read_file(stderr_path, &bytes);
    return bytes;
}

bool expect_update_question(door_call &c) {
    if (c.expect("(Y/N) ", 3000)) return true;
    // One key is sent only after three seconds without the question, then the wait starts afresh
    // with ten more.
    c.send(" ");
    return c.expect("(Y/N) ", 10000);
}

// A failed ASSERT leaves only this function, so a test that must stop has to check for a fatal
// failure after the call.
void walk_to_packing(door_call &c) {
    ASSERT_TRUE(c.expect(" to Continue... ", 15000)) << c.received;
    c.send("\r");
    ASSERT_TRUE(c.expect("(Y/N/L) ", 10000)) << c.unseen();
    c.send("Y");
    ASSERT_TRUE(c.expect("Upload ? (Y/N) ", 10000)) << c.unseen();
    c.send("N");
}

// Captures standard output only. The command's exit status is dropped, so a command that fails and
// one that prints nothing look alike.
std::string command_output(const std::string &cmd) {
    std::string out;
    FILE *p = popen(cmd.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    pclose(p);
    return out;
}

// Tests refer to these records by position: message 1, "Lunch", is the first mail to JOHN SMITH,
// who is user record 1. Put additions at the end, or those positions shift.
bbs_description typical_bbs() {
    bbs_description d;
    d.bbs_name = "Harness BBS";
    d.areas = {
        {1, "Local Chat", "LOCAL_CHAT", "", 0, 0, {}, {}},
        {2, "Computers", "COMPUTERS", "", 0, 0, {}, {}},
        {3, "Sysop Only", "SYSOP_ONLY", "", 200, 0, {}, {}},
    };
    d.users.resize(2);
    d.users[0].name = "Sam Sysop";
    d.users[1].name = "JOHN SMITH";
    d.users[1].last_call = "03-01-90";
    d.caller.previous_call = "03-01-90";
    auto msg = [](int area, const char *from, const char *to, const char *subject) {
        bbs_message m;
        m.area = area; m.from = from; m.to = to; m.subject = subject;
        m.date = "03-17-90"; m.time = "21:05";
        m.text = std::string("Text of \"") + subject + "\".\rSecond line.\r";
        return m;
    };
    d.messages = {
        msg(1, "Sam Sysop", "All", "Welcome"),
        msg(1, "Alice Walker", "JOHN SMITH", "Lunch"),
        msg(2, "Bob Turner", "All", "Modems"),
        msg(2, "JOHN SMITH", "Bob Turner", "Re: Modems"),
        msg(3, "Sam Sysop", "All", "Sysop notes"),
        msg(1, "Carol Dean", "JOHN SMITH", "Meeting"),
    };
    d.messages[5].is_private = true;
    return d;
}

bbs_fixture::bbs_fixture() : dir(bbs_make_temp_dir("twkcall")) {}
// Declare a door_call after its fixture, so that it is destroyed first: its destructor still reads
// stderr.txt in this directory.
bbs_fixture::~bbs_fixture() { bbs_remove_dir(dir); }

void bbs_fixture::write() {
    std::string error;
    ASSERT_FALSE(dir.empty());
    ASSERT_TRUE(write_bbs(bbs, dir, &error)) << error;
}

call_options bbs_fixture::options() const {
    call_options o;
    o.dir = dir;
    // A baud rate of 0 marks a local call, so changing the caller before options() also changes
    // the kind of line used.
    o.local = bbs.caller.baud == 0;
    return o;
}

std::string bbs_fixture::read(const std::string &name) const {
    std::string bytes;
    bbs_read_file(dir + "/" + name, &bytes);
    return bytes;
}

bool door_call::kill_peer(int sig) {
    if (peer_ <= 0) return false;
    // Only signals the group; peer_ stays set until wait_peer reaps it.
    kill(-peer_, sig);
    return true;
}

bool door_call::kill_door(int sig) {
    if (pid_ <= 0) return false;
    // The door still has to be reaped by wait_exit, which reports 137 for one ended by SIGKILL.
    kill(-pid_, sig);
    return true;
}
