// The orderly ends of a run: input time-out, carrier loss, and the clean-up
// every orderly end runs before it exits.
#include "comm/comm.h"
#include "common/call_state.h"
#include "common/program_exit.h"
#include "common/stream.h"
#include "common/text.h"
#include "door/door.h"
#include "msgbase/msgbase.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "qwk/qwk.h"

static const char TIMED_OUT[] = "***ERROR*** -=> Input Timed Out!";

// The node's bundle files, each with node_char in place of the "1".
static const char *const BUNDLE_FILES[] = {
    "BAT1MAIL.VLT", "AREAS1.VLT", "USER1.VLT", "SUMMARY1.VLT", "MAIL1IDX.VLT",
};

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

// Deletion failures (a file never created) are no error.  With SysOpOut in
// force the bundle is the sysop's output and stays.
void exit_cleanup() {
    apply_pending_marks();      // a bundle delivered keeps its marks, any other leaves none
    ds_close_all();
    close_system_log();
    if (call.SysOpOut[0] == 0) {
        for (const char *name : BUNDLE_FILES) {
            char path[16];
            per_node_name(path, sizeof path, "", name);
            dos_delete(path);
        }
        if (call.qwk_id[0]) delete_qwk_files();
    }
    con_textcolor(7);
}
