// The small DOS calls: version, Ctrl-Break setting, environment, the line
// on standard error for the sysop, and the program's end.
#include "platform/dos.h"
#include "platform/console.h"
#include "platform/fossil_driver.h"
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

// Answers small system requests from static state and POSIX calls. Both hooks are optional: the
// error-line hook takes a message in place of descriptor 2, while the exit hook merely runs first.
// If it returns, the shutdown carries on.
static bool ctrl_break = false;
static void (*exit_hook)(int) = nullptr;
static void (*error_line_hook)(const char *) = nullptr;

uint16_t dos_version() { return 5; }       // 5.0: major in the low byte

void dos_set_ctrl_break(bool on) { ctrl_break = on; }
bool dos_ctrl_break() { return ctrl_break; }

const char *dos_getenv(const char *name) { return getenv(name); }

int dos_setenv(const char *name, const char *value) {
    // A null value removes the variable; any other replaces an existing setting.
    return (value ? setenv(name, value, 1) : unsetenv(name)) == 0 ? 0 : -1;
}

void dos_set_exit_hook(void (*hook)(int code)) { exit_hook = hook; }

void dos_set_error_line_hook(void (*hook)(const char *line)) { error_line_hook = hook; }

void dos_error_line(const char *line) {
    if (error_line_hook) { error_line_hook(line); return; }
    char buf[1024];
    int n = snprintf(buf, sizeof buf - 1, "%s", line);
    if (n < 0) return;
    // Longer text is cut to 1022 bytes, leaving room for the newline.
    size_t len = size_t(n) < sizeof buf - 1 ? size_t(n) : sizeof buf - 2;
    buf[len++] = '\n';
    if (con_hold_error_line(buf, len)) return;
    while (write(2, buf, len) < 0 && errno == EINTR) {}
}

void dos_exit(int code) {
    if (exit_hook) exit_hook(code);
    // Queued output must go out before the console is restored.
    fossil_flush_pending();
    con_restore();
    exit(code);
}

int dos_program_path(char *buf, size_t size) {
    char host[4096];
    ssize_t n = readlink("/proc/self/exe", host, sizeof host - 1);
    // The 2 covers the leading backslash and the terminator: "/bin/door" has 9 characters and
    // needs 11 bytes.
    if (n <= 0 || size < size_t(n) + 2) return -1;
    host[n] = 0;
    buf[0] = '\\';
    for (ssize_t i = 0; i <= n; i++) buf[i + 1] = host[i] == '/' ? '\\' : host[i];
    return 0;
}
