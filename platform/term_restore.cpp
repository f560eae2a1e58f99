// Puts terminals back as they were found: at exit, and from a handler for
// the fatal signals that would otherwise leave the sysop's terminal raw.
#include "platform/term_restore.h"
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <termios.h>
#include <unistd.h>

enum { TERM_MAX = 4 };

static struct { int fd; termios saved; } terms[TERM_MAX];
static volatile sig_atomic_t term_count = 0;
static int signal_fd = -1;
static char signal_text[32];

void term_restore_all() {
    for (int i = 0; i < term_count; i++) tcsetattr(terms[i].fd, TCSADRAIN, &terms[i].saved);
}

void term_restore_fd(int fd) {
    for (int i = 0; i < term_count; i++)
        if (terms[i].fd == fd) tcsetattr(fd, TCSADRAIN, &terms[i].saved);
}

// Only async-signal-safe calls here; the signal is raised again with its
// default action once the terminals are back.
static void term_fatal_signal(int sig) {
    for (int i = 0; i < term_count; i++) tcsetattr(terms[i].fd, TCSANOW, &terms[i].saved);
    if (signal_fd >= 0 && write(signal_fd, signal_text, strlen(signal_text)) < 0) {}
    raise(sig);
}

// Takes over only signals still at their default action: one the parent
// ignores, or a handler someone else installed (a sanitizer), stays.
static void term_install_handlers() {
    static const int fatal[] = {SIGINT, SIGTERM, SIGQUIT, SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL};
    for (int sig : fatal) {
        struct sigaction old;
        if (sigaction(sig, nullptr, &old) != 0 || old.sa_handler != SIG_DFL) continue;
        struct sigaction sa;
        memset(&sa, 0, sizeof sa);
        sa.sa_handler = term_fatal_signal;
        sa.sa_flags = SA_RESETHAND | SA_NODEFER;
        sigemptyset(&sa.sa_mask);
        sigaction(sig, &sa, nullptr);
    }
}

bool term_save(int fd) {
    termios t;
    if (tcgetattr(fd, &t) != 0) return false;
    for (int i = 0; i < term_count; i++)
        if (terms[i].fd == fd) return true;
    if (term_count == TERM_MAX) return true;
    if (term_count == 0) {
        atexit(term_restore_all);
        term_install_handlers();
    }
    terms[term_count].fd = fd;
    terms[term_count].saved = t;
    term_count = term_count + 1;
    return true;
}

void term_set_signal_text(int fd, const char *text) {
    signal_fd = fd;
    strncpy(signal_text, text, sizeof signal_text - 1);
}
