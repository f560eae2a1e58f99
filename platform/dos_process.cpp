// Child programs: the PATH search (absolute directories only), the DOS
// command line split again into words, and fork/exec with the child's
// standard handles and the caller's line set up as the door's DOS did: its
// output lands on the local screen, as on DOS where it wrote into the same
// screen, through a pipe the door reads while it waits.  A child runs in a
// session of its own: the caller's line is often the door's controlling
// terminal, and a program that asks /dev/tty for a password would otherwise
// talk to the caller (and wait for ever once he has gone).
#include "platform/dos.h"
#include "platform/dos_internal.h"
#include "platform/console_internal.h"
#include "platform/fossil_driver.h"
#include "platform/monotonic_ms.h"
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <ctime>
#include <vector>

extern char **environ;

enum {
    CHILD_POLL_MS = 50,
    CHILD_REAP_POLL_MS = 5,     // the output pipe is at its end: the child is all but gone
    HANGUP_GRACE_MS = 2000,     // after the caller hung up: the child may end by itself (a transfer's end)
    KILL_GRACE_MS = 3000,       // after SIGHUP, before SIGKILL
};
enum : size_t { CHILD_OUTPUT_CHUNK = 4096, CHILD_OUTPUT_BURST = 65536 };

// A bare program name: no drive, no directory (the search path decides).
static bool plain_name(const char *p) {
    return *p && !strpbrk(p, "\\/:") && strcmp(p, ".") != 0 && strcmp(p, "..") != 0;
}

static bool executable_file(const char *path) {
    struct stat st;
    return stat(path, &st) == 0 && S_ISREG(st.st_mode) && access(path, X_OK) == 0;
}

static bool find_in_dir(const char *dir, const char *program, char *out, size_t size) {
    static const char *const extensions[] = {"", ".COM", ".EXE", ".BAT"};
    for (const char *ext : extensions) {
        char want[NAME_MAX + 1], found[NAME_MAX + 1];
        if (snprintf(want, sizeof want, "%s%s", program, ext) >= int(sizeof want)) continue;
        if (!dos_find_entry(dir, want, found, sizeof found)) continue;
        if (snprintf(out, size, "%s/%s", dir, found) >= int(size)) continue;
        if (executable_file(out)) return true;
    }
    return false;
}

// Only absolute PATH entries count: an empty or relative entry would mean
// the current directory, which may hold what callers uploaded.
static bool find_program(const char *program, char *out, size_t size) {
    const char *path = getenv("PATH");
    while (path && *path) {
        const char *end = strchr(path, ':');
        size_t n = end ? size_t(end - path) : strlen(path);
        char dir[PATH_MAX];
        if (n > 0 && path[0] == '/' && n < sizeof dir) {
            memcpy(dir, path, n);
            dir[n] = 0;
            if (find_in_dir(dir, program, out, size)) return true;
        }
        path = end ? end + 1 : nullptr;
    }
    return false;
}

// DOS hands a child one command line: the words joined with blanks, which
// the child splits again, so a word holding blanks arrives as several.
static std::vector<std::string> command_words(const char *const *args, int nargs) {
    std::string line;
    for (int i = 0; i < nargs; i++) {
        if (i) line += ' ';
        if (args[i]) line += args[i];
    }
    std::vector<std::string> words;
    size_t at = 0;
    while ((at = line.find_first_not_of(" \t", at)) != std::string::npos) {
        size_t end = line.find_first_of(" \t", at);
        if (end == std::string::npos) end = line.size();
        words.push_back(line.substr(at, end - at));
        at = end;
    }
    return words;
}

static std::vector<std::string> child_environment(int line_fd) {
    std::vector<std::string> env;
    for (char **e = environ; *e; e++)
        if (strncmp(*e, "FOSSIL_LINE=", 12) != 0) env.push_back(*e);
    if (line_fd >= 0) env.push_back("FOSSIL_LINE=fd:" + std::to_string(line_fd));
    return env;
}

static std::vector<char *> pointers(std::vector<std::string> &strings) {
    std::vector<char *> p;
    for (std::string &s : strings) p.push_back(s.data());
    p.push_back(nullptr);
    return p;
}

[[noreturn]] static void child_failed(int report_fd) {
    int err = errno;
    if (write(report_fd, &err, sizeof err) < 0) {}
    _exit(127);
}

// In the forked child: only async-signal-safe calls from here on.  No
// controlling terminal (a session of its own), and a SIGHUP should the door
// die first, so that nothing is left running for a caller who is gone.
[[noreturn]] static void run_child(const char *path, char *const argv[], char *const envp[],
                                   int line_fd, int out_fd, int report_fd, pid_t door) {
    if (setsid() < 0 || prctl(PR_SET_PDEATHSIG, SIGHUP) != 0 || getppid() != door) child_failed(report_fd);
    struct sigaction dfl = {};
    dfl.sa_handler = SIG_DFL;
    sigaction(SIGPIPE, &dfl, nullptr);      // the door ignores them; the child need not
    sigaction(SIGXFSZ, &dfl, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
    int out = fcntl(out_fd, F_DUPFD_CLOEXEC, 3);
    if (in < 0 || out < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(out, 2) < 0) child_failed(report_fd);
    for (int fd = 0; fd < 3; fd++) fcntl(fd, F_SETFD, 0);
    close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);   // nothing else of the door leaks into the child
    if (line_fd >= 0 && fcntl(line_fd, F_SETFD, 0) != 0) child_failed(report_fd);
    execve(path, argv, envp);
    child_failed(report_fd);
}

static int exit_status(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

// Puts what the child wrote so far on the local screen, at most `max`
// bytes; false once the pipe is at its end (every writer gone).
static bool show_child_output(int fd, size_t max) {
    uint8_t buf[CHILD_OUTPUT_CHUNK];
    for (size_t moved = 0; moved < max;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n > 0) {
            con_child_output(buf, size_t(n));
            moved += size_t(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            return n < 0 && errno == EAGAIN;
        }
    }
    return true;
}

// The caller hung up while the child runs: it gets a moment to end by
// itself, then SIGHUP, then SIGKILL, each to its whole process group.
struct hangup_watch {
    int64_t lost_at = -1;
    int signals_sent = 0;
};

static void end_child_after_hangup(pid_t pid, hangup_watch *w) {
    if (w->lost_at < 0) {
        if (!fossil_child_line_lost()) return;
        w->lost_at = monotonic_ms();
    }
    int64_t waited = monotonic_ms() - w->lost_at;
    if (w->signals_sent == 0 && waited >= HANGUP_GRACE_MS) {
        kill(-pid, SIGHUP);
        w->signals_sent = 1;
    } else if (w->signals_sent == 1 && waited >= HANGUP_GRACE_MS + KILL_GRACE_MS) {
        kill(-pid, SIGKILL);
        w->signals_sent = 2;
    }
}

// The child's output is shown while it runs, so that it never stalls on a
// full pipe.  The wait ends with the child, even when a program it left
// behind still holds the pipe: what is there by then is shown, no more.
static int wait_child(pid_t pid, int out_fd) {
    bool pipe_open = true;
    hangup_watch hangup;
    for (;;) {
        pollfd p = {out_fd, POLLIN, 0};
        if (poll(&p, pipe_open ? 1 : 0, pipe_open ? CHILD_POLL_MS : CHILD_REAP_POLL_MS) > 0)
            pipe_open = show_child_output(out_fd, CHILD_OUTPUT_BURST);
        end_child_after_hangup(pid, &hangup);
        int status;
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) {
            if (pipe_open) show_child_output(out_fd, CHILD_OUTPUT_BURST);
            con_sync();
            return exit_status(status);
        }
        if (r < 0 && errno != EINTR) return -1;
    }
}

// The pipe for the child's standard output and error: the door's end does
// not block, the child's is an ordinary blocking one.
static bool output_pipe(int fds[2]) {
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    fcntl(fds[0], F_SETFL, fcntl(fds[0], F_GETFL) | O_NONBLOCK);
    return true;
}

// Forks and execs; -1 when the exec failed (reported through a pipe that
// closes by itself on a successful exec).
static int start_and_wait(const char *path, std::vector<std::string> &args, int line_fd) {
    std::vector<std::string> env = child_environment(line_fd);
    std::vector<char *> argv = pointers(args), envp = pointers(env);
    int out[2], report[2];
    if (!output_pipe(out)) return -1;
    if (pipe2(report, O_CLOEXEC) != 0) {
        close(out[0]);
        close(out[1]);
        return -1;
    }
    pid_t door = getpid();
    pid_t pid = fork();
    if (pid == 0) run_child(path, argv.data(), envp.data(), line_fd, out[1], report[1], door);
    close(report[1]);
    close(out[1]);
    int err = 0;
    ssize_t got = -1;
    if (pid > 0)
        do got = read(report[0], &err, sizeof err); while (got < 0 && errno == EINTR);
    close(report[0]);
    int status = pid < 0 ? -1 : wait_child(pid, out[0]);
    close(out[0]);
    return got > 0 ? -1 : status;
}

static int (*spawn_hook)(const char *, const char *const *, int) = nullptr;
static void (*delay_hook)(uint32_t) = nullptr;

void dos_set_spawn_hook(int (*hook)(const char *, const char *const *, int)) { spawn_hook = hook; }
void dos_set_delay_hook(void (*hook)(uint32_t)) { delay_hook = hook; }

static int run_spawn_hook(const char *program, const std::vector<std::string> &words) {
    std::vector<const char *> w;
    for (const std::string &s : words) w.push_back(s.c_str());
    return spawn_hook(program, w.data(), int(w.size()));
}

int dos_spawn(const char *program, const char *const *args, int nargs) {
    char path[PATH_MAX];
    if (!program || !plain_name(program)) return -1;
    std::vector<std::string> words = command_words(args, nargs);
    if (spawn_hook) return run_spawn_hook(program, words);
    if (!find_program(program, path, sizeof path)) return -1;
    words.insert(words.begin(), path);
    fossil_flush_pending();
    // The line must not sit on a standard handle the child gets anew.
    int line_fd = fossil_child_line_fd(), line_copy = -1;
    if (line_fd >= 0 && line_fd < 3) {
        line_copy = fcntl(line_fd, F_DUPFD_CLOEXEC, 3);
        if (line_copy < 0) return -1;
        line_fd = line_copy;
    }
    int status = start_and_wait(path, words, line_fd);
    if (line_copy >= 0) close(line_copy);
    fossil_child_line_done();
    return status;
}

void dos_delay(uint32_t ms) {
    if (delay_hook) { delay_hook(ms); return; }
    struct timespec left = {time_t(ms / 1000), long(ms % 1000) * 1000000L};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {}
}
