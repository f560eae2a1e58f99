// The call harness for end-to-end tests: runs the real door binary in a
// fixture directory with the caller's line on a socketpair (the door's fd 0
// and fd 1, so the FOSSIL stand-in takes its stdio line), scripts the
// caller's keys, waits for texts with time-outs, drops the carrier, hands
// the line to a peer program (a transfer program on the caller's side), and
// collects the exit code under a hard time limit: a run never hangs a test.
// A local call (port 255) puts the door's console on a pty instead, and
// `line_on_pty` a remote caller's line, as the door's controlling terminal.
//
//     bbs_fixture fx;                  // typical BBS in a temp dir
//     fx.write();
//     door_call call;
//     ASSERT_TRUE(call.start(fx.options()));
//     ASSERT_TRUE(call.expect("Proceed?")) << call.received;
//     call.send("Y");
//     EXPECT_EQ(call.wait_exit(), 1);
#pragma once
#include <string>
#include <utility>
#include <vector>
#include <sys/types.h>
#include "tools/bbs_writer.h"

// The door's exit code when a sanitizer (sanitizer build) reports, one the
// door never ends with; any report in its standard error fails the test.
enum { SANITIZER_EXIT_CODE = 223 };
// ASAN_OPTIONS or UBSAN_OPTIONS as given, with that exit code last (it wins).
std::string with_sanitizer_exit_code(const std::string &options);
// True when a program's standard error holds a sanitizer report or it
// ended with SANITIZER_EXIT_CODE.
bool sanitizer_reported(const std::string &stderr_text, int exit_code);

struct call_options {
    std::string dir;                            // the door's working directory
    std::string program = TWK_BIN_DIR "/twkdoor";
    std::vector<std::string> args;              // argv[1..]; the door counts them
    std::vector<std::pair<std::string, std::string>> env;   // set last, overriding the defaults
    std::vector<std::string> unset;             // removed from the environment
    std::string dos_root;                       // DOS_ROOT when not empty (unset otherwise)
    // A local call (baud 0 in the drop file) shows everything on the
    // door's console: with `local` that is an 80x25 raw pty whose output
    // lands in `received` and which takes the keys of send(); with
    // `console` set instead, FOSSIL_CONSOLE names that path (a transcript
    // file, say) and the line stays a socketpair.
    bool local = false;
    std::string console;                        // FOSSIL_CONSOLE instead of the default
    bool stderr_on_console = false;             // `local`: standard error on the pty too, as in a terminal
    // A remote call whose line is a raw pty the door takes as its
    // controlling terminal (a new session), as socat's pty,setsid,ctty and
    // most BBS packages run doors; the console stays a file.
    bool line_on_pty = false;
    int kill_after_seconds = 60;                // hard limit on the whole run (kill -9)
};

struct door_call {
    // Every byte received: from the caller's line, or from the console pty
    // in a local call.  `seen` is where the last matched expect ended.
    std::string received;
    size_t seen = 0;
    bool line_closed = false;                   // the door closed the line (or we dropped it)
    bool timed_out = false;                     // the run was killed at a time limit
    std::string console_path;                   // FOSSIL_CONSOLE given to the door
    std::string stderr_path;                    // the door's standard error

    door_call() = default;
    door_call(const door_call &) = delete;
    door_call &operator=(const door_call &) = delete;
    ~door_call();

    // Starts the program; false (with the reason in `received`) on failure.
    bool start(const call_options &o);
    // Sends bytes as the caller types them (or the sysop, in a local call).
    bool send(const std::string &bytes);
    // Waits until `text` appears after `seen`; true when it did, and then
    // `seen` moves past it.  False at the time-out or when the line closed.
    bool expect(const std::string &text, int timeout_ms = 5000);
    // Reads whatever arrives for ms milliseconds.
    void collect(int ms);
    // What arrived after `seen`.
    std::string unseen() const { return received.substr(seen); }
    // Hangs up: closes the harness's end of the line.
    void drop_carrier();
    // Waits for the door to end, reading the line meanwhile.  Returns its
    // exit code (128 + n when signal n ended it), or -1 when it had to be
    // killed at the time-out or at the hard limit.
    int wait_exit(int timeout_seconds = 30);
    bool running() const { return pid_ > 0; }
    // A test failure when the door's standard error holds a sanitizer
    // report (done by wait_exit and at the end; once).
    void check_sanitizer_report();
    // The local console's transcript (FOSSIL_CONSOLE file), and stderr.
    std::string transcript() const;
    std::string door_stderr() const;

    // Runs a peer program on the caller's side with the line as its stdin
    // and stdout, in cwd, while the harness stops reading; returns its exit
    // code, or -1 when it was killed after timeout_seconds.
    int run_peer(const std::vector<std::string> &argv, const std::string &cwd,
                 int timeout_seconds = 60);
    // The same in two halves, for a peer that runs while the test waits.
    bool start_peer(const std::vector<std::string> &argv, const std::string &cwd);
    int wait_peer(int timeout_seconds = 60);
    // Fault tests: signals the peer's or the door's process group (SIGKILL
    // by default) without reaping it; false when it is not running.
    bool kill_peer(int sig = 9);
    bool kill_door(int sig = 9);

private:
    bool read_some(int timeout_ms);
    void drain_now();
    bool door_gone();
    int reap(pid_t &pid, int timeout_ms, bool drain);
    pid_t pid_ = -1, peer_ = -1;
    int fd_ = -1;                               // socket end or pty master
    int pty_slave_ = -1;                        // held open by the harness
    int exit_code_ = -1;                        // once reaped
    bool sanitizer_checked_ = false;
    bool pty_ = false;                          // fd_ is a pty master
    bool console_on_pty_ = false;               // a local call: the pty is the console
    long long hard_deadline_ms_ = 0;
};

// After a download the caller's receiver may still be reading the end of
// the protocol when the door's next text arrives, and swallow it with the
// protocol's last bytes.  Any key other than Y or N asks the last-read
// question again, as a caller whose screen lost it would type: true once the
// question has been seen.
bool expect_update_question(door_call &c);

// A configured caller's way from the greeting to the packing: Enter after
// his mail, Y at the defaults, N at the mailbag question.
void walk_to_packing(door_call &c);

// What a shell command writes on its standard output.
std::string command_output(const std::string &cmd);

// A typical BBS for end-to-end tests: sysop at record 0, the caller JOHN
// SMITH at record 1 on a 9600 bit/s remote call (COM1, ANSI, level 100, 60
// minutes), areas 1 to 3 (the third at level 200), six messages of which two
// are addressed to the caller, SYSTEM.LOG present, no TWK_CONF.SYS.
bbs_description typical_bbs();

// A temp directory holding a BBS: change `bbs`, then write().  The
// directory is removed afterwards (kept when TWK_KEEP_FIXTURES is set).
struct bbs_fixture {
    std::string dir;
    bbs_description bbs = typical_bbs();
    bbs_fixture();
    ~bbs_fixture();
    bbs_fixture(const bbs_fixture &) = delete;
    bbs_fixture &operator=(const bbs_fixture &) = delete;
    // Writes the BBS (fails the current test on error).
    void write();
    // Call options for a run in this directory; a local call when the
    // caller's baud rate is 0.
    call_options options() const;
    std::string read(const std::string &name) const;
};
