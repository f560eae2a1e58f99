// Child programs of the DOS stand-in: the PATH search, the command line,
// the exit status, the child's standard handles and the caller's line.
#include "platform/console.h"
#include "platform/console_internal.h"
#include "tests/screen_rows.h"
#include "platform/dos.h"
#include "platform/fossil_driver.h"
#include "tests/harness/scratch_dir.h"
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <thread>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

class PlatformSpawn : public ScratchDirTest {
protected:
    void SetUp() override {
        ScratchDirTest::SetUp();
        make_dir("bin");
        setenv("SPAWN_OUT", host("out.txt").c_str(), 1);
        setenv("PATH", host("bin").c_str(), 1);
    }
    // A script the child runs (its own interpreter, not a shell of ours).
    void script(const std::string &name, const std::string &body, mode_t mode = 0755) {
        put(name, "#!/bin/bash\n" + body + "\n");
        ASSERT_EQ(0, chmod(host(name).c_str(), mode));
    }
    int spawn(const char *program, std::initializer_list<const char *> args = {}) {
        return dos_spawn(program, args.begin(), int(args.size()));
    }
};

TEST_F(PlatformSpawn, SearchesOnlyAbsolutePathDirectories) {
    make_dir("rel");
    script("EVIL", "touch \"$SPAWN_OUT\"");
    script("rel/EVIL", "touch \"$SPAWN_OUT\"");
    script("bin/notexec", "touch \"$SPAWN_OUT\"", 0644);
    make_dir("bin/ADIR.EXE");
    setenv("PATH", ("rel::.:" + host("bin") + ":").c_str(), 1);
    for (const char *name : {"EVIL", "NOTEXEC", "ADIR", "bin/EVIL", "..", "", "NOSUCH"})
        EXPECT_EQ(-1, spawn(name)) << name;
    EXPECT_FALSE(exists("out.txt"));

    script("bin/pkzip.exe", "exit 0");                       // found with an extension, any case
    script("bin/Dsz", "exit 0");
    EXPECT_EQ(0, spawn("PKZIP"));
    EXPECT_EQ(0, spawn("DSZ"));
    EXPECT_EQ(0, spawn("pkzip.EXE"));
}

TEST_F(PlatformSpawn, CommandLineIsSplitAgainOnBlanks) {
    script("bin/ARGS", "printf '%s|' \"$#\" \"$@\" > \"$SPAWN_OUT\"");
    EXPECT_EQ(0, spawn("ARGS", {"-a", "two words", "", "  x\ty  ", "*.VLT"}));
    EXPECT_EQ("6|-a|two|words|x|y|*.VLT|", get("out.txt"));   // no wildcard expanded either
}

TEST_F(PlatformSpawn, ExitStatusSignalAndExecFailure) {
    script("bin/THREE", "exit 3");
    script("bin/KILLED", "kill -TERM $$");
    put("bin/BROKEN", "#!/nonexistent/interpreter\n");
    chmod(host("bin/BROKEN").c_str(), 0755);
    EXPECT_EQ(3, spawn("THREE"));
    EXPECT_EQ(128 + 15, spawn("KILLED"));
    EXPECT_EQ(-1, spawn("BROKEN"));
}

// The caller's line may be the door's own standard input and output: the
// child must neither read the caller's keys nor write its chatter to him.
TEST_F(PlatformSpawn, ChildOutputAndInputStayOffTheCallersLine) {
    int line[2];
    ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, line));
    ASSERT_EQ(3, write(line[1], "key", 3));
    int saved_in = dup(0), saved_out = dup(1);
    dup2(line[0], 0);
    dup2(line[0], 1);
    setenv("FOSSIL_CONSOLE", "none", 1);
    con_attach(0, true);
    setenv("FOSSIL_LINE", "fd:99", 1);                       // stale: must not reach the child
    script("bin/CHATTY", "echo chatter; echo oops >&2; read -t 1 k; printf '[%s][%s]' \"$k\" \"$FOSSIL_LINE\" > \"$SPAWN_OUT\"");
    int status = spawn("CHATTY");
    dup2(saved_in, 0);
    dup2(saved_out, 1);
    close(saved_in);
    close(saved_out);
    EXPECT_EQ(0, status);
    if (fossil_child_line_fd() < 0) {
        EXPECT_EQ("[][]", get("out.txt"));
    }
    EXPECT_NE(screen_rows().find("chatter|oops|"), std::string::npos) << "on the local screen: " << screen_rows();
    char buf[64];
    EXPECT_EQ(3, recv(line[0], buf, sizeof buf, MSG_DONTWAIT));   // the key still waits for the door
    close(line[0]);
    ssize_t got = read(line[1], buf, sizeof buf);
    EXPECT_EQ(0, got) << std::string(buf, got > 0 ? size_t(got) : 0);
    close(line[1]);
}

// The child's output is read while it runs (more than a pipe holds never
// stalls it), byte for byte onto the local screen, standard error too.
TEST_F(PlatformSpawn, ChildOutputLandsOnTheScreenWhileItRuns) {
    setenv("FOSSIL_CONSOLE", "none", 1);
    con_screen_reset();
    script("bin/FLOOD", "PATH=/usr/bin:/bin; head -c 300000 /dev/zero | tr '\\0' x; printf '\\n\\262\\000\\377\\033[1;31mR\\n' >&2; exit 3");
    EXPECT_EQ(3, spawn("FLOOD"));
    EXPECT_EQ(screen_row_trimmed(22), std::string(80, 'x'));
    EXPECT_EQ(screen_row_trimmed(23), "") << "the 80th column wrapped, then the line feed";
    const uint8_t want[] = {0xB2, 0x00, 0xFF, 'R'};
    for (int x = 1; x <= 4; x++) EXPECT_EQ(con_cell_char(x, 24), want[x - 1]) << x;
    EXPECT_EQ(con_cell_attr(4, 24), 0x0C) << "its ANSI colour is interpreted";
    EXPECT_EQ(con_wherey(), 25);
}

// A program the child leaves behind may keep the output pipe open: the wait
// ends with the child all the same.
TEST_F(PlatformSpawn, WaitEndsWithTheChildNotWithItsPipe) {
    setenv("FOSSIL_CONSOLE", "none", 1);
    script("bin/LEAVER", "PATH=/usr/bin:/bin; sleep 30 & echo $! > \"$SPAWN_OUT\"; echo left");
    EXPECT_EQ(0, spawn("LEAVER"));
    pid_t left = pid_t(std::stoi(get("out.txt")));
    EXPECT_EQ(0, kill(left, 0)) << "the program left behind still runs";
    kill(left, SIGKILL);
}

TEST_F(PlatformSpawn, CallersLineIsHandedOverAsFossilLine) {
    int line[2];
    ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, line));
    setenv("FOSSIL_PORT0", ("fd:" + std::to_string(line[0])).c_str(), 1);
    setenv("FOSSIL_CONSOLE", "none", 1);
    fossil_regs r = {0x0400, 0, 0, 0, 0, 0};
    fossil_interrupt(&r);
    ASSERT_GE(fossil_child_line_fd(), 0);
    script("bin/SENDER", "fd=${FOSSIL_LINE#fd:}; printf '%s' \"$FOSSIL_LINE\" > \"$SPAWN_OUT\"; printf 'hello' >&$fd");
    EXPECT_EQ(0, spawn("SENDER"));
    EXPECT_EQ(0u, get("out.txt").rfind("fd:", 0));
    char buf[16] = {};
    EXPECT_EQ(5, read(line[1], buf, sizeof buf - 1));
    EXPECT_STREQ("hello", buf);
}

// Runs `door` in a process of its own (a door under test that may hang is
// ended by an alarm there); returns its exit status, or -1 when a signal
// ended it.
static int in_door_process(const std::function<int()> &door) {
    pid_t pid = fork();
    if (pid == 0) {
        alarm(30);
        _exit(door());
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// The caller's line is often the door's controlling terminal (a pty): a
// child runs in a session of its own, so /dev/tty does not open for it (a
// password prompt cannot reach the caller), its standard input is not the
// line, and the line it is handed as FOSSIL_LINE still carries its bytes.
TEST_F(PlatformSpawn, ChildHasNoControllingTerminal) {
    script("bin/PROBE", "PATH=/usr/bin:/bin; fd=${FOSSIL_LINE#fd:}\n"
                        "{ if (exec 3<>/dev/tty) 2>/dev/null; then echo child-tty; else echo no-tty; fi\n"
                        "  readlink /proc/$$/fd/0; [ -t \"$fd\" ] && echo line-tty; } >> \"$SPAWN_OUT\"\n"
                        "printf hello >&$fd");
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(0, grantpt(master));
    ASSERT_EQ(0, unlockpt(master));
    std::string slave = ptsname(master);
    int code = in_door_process([&] {
        int s;
        if (setsid() < 0 || (s = open(slave.c_str(), O_RDWR)) < 0) return 10;   // our controlling terminal
        int tty = open("/dev/tty", O_RDWR);
        if (tty < 0) return 11;
        close(tty);
        dup2(s, 0);
        dup2(s, 1);
        setenv("FOSSIL_CONSOLE", "none", 1);
        fossil_regs r = {0x0400, 0, 0, 0, 0, 0};
        fossil_interrupt(&r);
        return spawn("PROBE");
    });
    EXPECT_EQ(0, code);
    EXPECT_EQ("no-tty\n/dev/null\nline-tty\n", get("out.txt"));
    char buf[16] = {};
    EXPECT_EQ(5, read(master, buf, sizeof buf - 1));
    EXPECT_STREQ("hello", buf);
    close(master);
}

// The caller hangs up while a child runs: the child gets a moment to end by
// itself, then SIGHUP, then SIGKILL (to every process of its group), and
// the wait ends with it.
TEST_F(PlatformSpawn, HangUpDuringAChildEndsIt) {
    struct { const char *what, *body; int status; } cases[] = {
        {"ends by itself at the line's end", "cat <&${FOSSIL_LINE#fd:} >/dev/null; exit 4", 4},
        {"ends at SIGHUP", "exec sleep 600", 128 + SIGHUP},
        {"ignores SIGHUP", "trap '' HUP; sleep 600 & wait; sleep 600", 128 + SIGKILL},
    };
    setenv("FOSSIL_CONSOLE", "none", 1);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        unlink(host("out.txt").c_str());
        script("bin/STUCK", std::string("PATH=/usr/bin:/bin; echo $$ > \"$SPAWN_OUT\"; ") + c.body);
        int line[2];
        ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, line));
        setenv("FOSSIL_PORT0", ("fd:" + std::to_string(line[0])).c_str(), 1);
        std::thread caller([&] {
            for (int i = 0; i < 500 && get("out.txt").empty(); i++) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            close(line[1]);
        });
        int code = in_door_process([&] {
            close(line[1]);
            fossil_regs r = {0x0400, 0, 0, 0, 0, 0};
            fossil_interrupt(&r);
            int st = spawn("STUCK");
            return st == c.status ? 0 : 1;
        });
        caller.join();
        close(line[0]);
        EXPECT_EQ(0, code);
        std::string pid = get("out.txt");
        ASSERT_FALSE(pid.empty());
        EXPECT_NE(0, kill(pid_t(std::stoi(pid)), 0)) << "the child is gone";
    }
}

static void throwing_exit(int code) { throw code; }

TEST(PlatformExit, HookUnwindsOtherwiseTheProcessEnds) {
    dos_set_exit_hook(throwing_exit);
    int code = -1;
    try { dos_exit(42); } catch (int c) { code = c; }
    EXPECT_EQ(42, code);
    dos_set_exit_hook(nullptr);
    pid_t pid = fork();
    if (pid == 0) dos_exit(7);
    int status = 0;
    ASSERT_EQ(pid, waitpid(pid, &status, 0));
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(7, WEXITSTATUS(status));
}
