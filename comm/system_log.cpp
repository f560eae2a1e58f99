// SYSTEM.LOG, the BBS's shared log: opened for append at start-up (it must
// already exist; the door never creates it), one dated line per event.
//
// Several nodes may append to the one log at once.  Each line therefore goes
// to the file whole, in a single write on the append handle, and nothing is
// held in a buffer between lines: lines of different nodes never cut into
// each other and a line is never lost at a hard end.
#include "comm/comm.h"
#include "common/call_state.h"
#include "common/program_exit.h"
#include "common/text.h"
#include "platform/dos.h"
#include <cstdarg>
#include <cstdio>
#include <cstring>

enum : size_t { LOG_LINE_MAX = 512, LOG_TEXT_MAX = 256 };

void open_system_log() {
    int h = dos_open("SYSTEM.LOG", DOS_WRITE | DOS_APPEND | share_mode());
    if (h < 0) {
        const char text[] = "\r\nE r r o r  9 7 - Unable to open 'System.Log' with Append Access!\r\n\n";
        send_to_caller(call.current_port, text);
        // At once: no clean-up, the driver stays.
        fatal_exit(97, text, "SYSTEM.LOG must exist in the door's directory and be writable: the door never creates it");
    }
    call.log_handle = h;
}

void close_system_log() {
    if (call.log_handle < 0) return;
    dos_close(call.log_handle);
    call.log_handle = -1;
}

void fill_month_names() {
    static const char names[13][4] = {
        "?!?", "Jan", "Feb", "Mar", "Apr", "May", "Jun",
        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec",
    };
    memcpy(call.month_names, names, sizeof names);
}

// "dd-Mon-yy hh:mm  text\r\n".  A month outside 1 to 12 gets entry 0.  The
// text is shortened when it must be, so the line always ends in CR LF.
void format_log_line(char *out, size_t size, const dos_date &d, const dos_time &t, const char *text) {
    if (size == 0) return;
    int year = d.year >= 2000 ? d.year - 2000 : d.year - 1900;
    const char *month = call.month_names[(d.month >= 1 && d.month <= 12) ? d.month : 0];
    char head[48];
    str_format(head, sizeof head, "%02d-%s-%02d %02d:%02d  ", d.day, month, year, t.hour, t.minute);
    size_t fixed = strlen(head) + 2;
    if (size <= fixed) {
        str_copy(out, size, head);
        return;
    }
    str_format(out, size, "%s%.*s\r\n", head, int(size - 1 - fixed), text);
}

void write_log(const char *text) {
    if (call.log_handle < 0) return;
    dos_date d;
    dos_time t;
    dos_getdate(&d);
    dos_gettime(&t);
    char line[LOG_LINE_MAX];
    format_log_line(line, sizeof line, d, t, text);
    dos_write(call.log_handle, line, uint32_t(strlen(line)));   // errors go unnoticed
}

void write_logf(const char *fmt, ...) {
    char text[LOG_TEXT_MAX];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    write_log(text);
}
