// The orderly ends of a run: input time-out, carrier loss, and the clean-up
// every orderly end runs before it exits (the closing steps of
// common/closing_steps.h, which the program registers at start-up).
#include "comm/comm.h"
#include "common/call_state.h"
#include "common/closing_steps.h"
#include "common/program_exit.h"
#include "common/text.h"
#include "platform/console.h"

static const char TIMED_OUT[] = "***ERROR*** -=> Input Timed Out!";

void input_timeout_exit(uint16_t port, int code) {
    char text[80];
    send_to_caller(port, "\a");
    str_format(text, sizeof text, "\n\r\r%s\r\n", TIMED_OUT);
    send_to_caller(port, text);
    write_logf("TWK %s", TIMED_OUT);
    send_to_caller(port, "\a");
    fossil_flush_output(port);
    fossil_deinit(port);
    exit_cleanup();
    fatal_exit(code, TIMED_OUT);
}

// Nothing goes to the caller: there is no line left to send on.
void carrier_lost_exit(uint16_t port, int reason) {
    int code = 100 + reason;
    fossil_deinit(port);
    char text[64];
    str_format(text, sizeof text, "\r\n\n***ERROR*** CODE=%d -+- Carrier Lost!\r\n", code);
    con_stdout(text);
    write_logf("TWK ***ERROR*** CODE=%d -+- Carrier Lost!", code);
    exit_cleanup();
    fatal_exit(code, text);
}

void exit_cleanup() { run_closing_steps(); }

void reset_local_colour() { con_textcolor(7); }
