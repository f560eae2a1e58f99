// The selection: the start prompt, the skip phase and the walk over the
// headers that exports every eligible message (and notes its mark), until
// the headers end or the bundle holds message_limit messages.  MSGHDR.BBS
// stays open for the marks.
#include "msgbase/msgbase.h"
#include "msgbase/hudson.h"
#include "comm/comm.h"
#include "common/call_state.h"
#include "common/stream.h"
#include "common/text.h"
#include "platform/dos.h"

enum : int { START_LINE_MAX = 10, COUNTER_EVERY = 20 };

// The first counter line starts a new line; the later ones overwrite it.
static void send_counters(const char *line_start) {
    send_fmt("%s %5d     %3d     %3d", line_start, int16_t(call.scanned_count), int16_t(call.selected_count),
             int16_t(call.to_you_count));
}

void send_selection_counters() { send_counters("\r"); }

// Blanks, a sign, at least one digit: what the run-time would take as a number.
static bool has_leading_number(const char *s) {
    while (*s == ' ' || *s == '\t') s++;
    if (*s == '-' || *s == '+') s++;
    return *s >= '0' && *s <= '9';
}

void apply_start_answer(const char *line) {
    uint16_t before = call.start_message;
    if (line[0] && has_leading_number(line)) call.start_message = uint16_t(leading_int16(line));
    call.start_changed = call.start_message != before;
}

static void start_prompt() {
    call.start_changed = 0;
    if (call.start_prompt_skipped) return;
    send_text(call.privileged ? "\r\nMessage # to start reading mail ? "
                              : "\r\nMessage # to start reading your mail plus public mail ? ");
    colour(33);
    send_fmt("(Default: %d) ", int16_t(call.start_message));
    colour(37);
    char line[START_LINE_MAX + 2] = {};
    read_line(call.current_port, line, START_LINE_MAX);
    apply_start_answer(line);
}

// Starting where the scan started goes straight to the header the scan found;
// a start at or after the 80% message goes to the 80% position.
static void position_for_start(dstream *f) {
    ds_seek(f, 0, DOS_SEEK_SET);
    if (call.start_message == call.scan_start) {
        int32_t pos = call.scan_start_pos - HEADER_SIZE;
        ds_seek(f, pos < 0 ? 0 : pos, DOS_SEEK_SET);
    } else if (call.start_message >= call.pct80_message) {
        ds_seek(f, call.pct80_pos, DOS_SEEK_SET);
    }
}

bool message_eligible(int area) {
    uint16_t number = hdr_number(call.header);
    bool to_caller = header_to_caller();
    uint8_t attr = call.header[MH_ATTR];
    if (number < call.last_read[area - 1] && !call.start_changed) return false;
    if (!call.area_table[area].accessible && !to_caller) return false;
    if (header_from_caller()) return false;
    if (attr & MA_DELETED) return false;
    if ((attr & MA_PRIVATE) && !call.privileged && !to_caller) return false;
    return true;
}

static void selection_loop(dstream *f) {
    uint32_t count = 0;
    bool have = true;
    while (have && call.selected_count < call.message_limit) {
        count++;
        int a = hdr_area(call.header);
        if (a >= 1 && a <= 200) {
            call.scanned_count++;
            if (message_eligible(a)) {
                export_message();
                mark_message();
            }
        }
        have = read_header(f);
        if (!call.fast_listing && count % COUNTER_EVERY == 0) send_selection_counters();
    }
}

static void walk_headers() {
    dstream *f = call.msghdr_file;
    call.lastread_allowed = 1;
    // The update is offered against the groups this bundle reads: a new
    // caller had none yet when the default start was computed.
    call.lowest_last_read = lowest_group_pointer();
    colour(33);
    send_text("\r\nSkipping");
    position_for_start(f);
    bool have = skip_to_start(f, call.start_message);
    call.scanned_count = 0;
    call.to_you_count = 0;
    call.fast_listing = call.caller_baud > 2400 || call.caller_baud == 0;
    if (!call.fast_listing) {
        colour(37);
        send_text("\r\n\nScanned  Select  To_You");
        colour(33);
        send_counters("\r\n");
    }
    if (have) selection_loop(f);
}

// The last buffered bytes go out at the close: a full disk shows up here.
static void close_noting_errors(dstream **f) {
    if (!*f) return;
    bool failed = (*f)->write_error;
    if (ds_closep(f) < 0) failed = true;
    if (failed) call.bundle_write_failed = 1;
}

void select_messages() {
    start_prompt();
    if (call.start_message <= call.high_message) walk_headers();
    flush_pending_marks();
    if (!call.fast_listing && call.selected_count != 0) send_selection_counters();
    write_bundle_trailer();
    close_noting_errors(&call.bat_file);
    close_noting_errors(&call.summary_file);
    colour(34);
    if (call.selected_count != 0) {
        send_text("\r\n");
        send_text("\n");
        send_fmt("Total is %d messages (%d To You).\r\n", int16_t(call.selected_count),
                 int16_t(call.to_you_count));
    }
}
