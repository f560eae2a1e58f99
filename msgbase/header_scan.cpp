// MSGHDR.BBS at start-up, the default start message and the header scan
// with its listings.  The scan reads the headers once from
// the start message on; it never indexes the file.
#include "msgbase/msgbase.h"
#include "msgbase/hudson.h"
#include "comm/comm.h"
#include "common/call_state.h"
#include "common/program_exit.h"
#include "common/stream.h"
#include "common/text.h"
#include "platform/dos.h"
#include <cstdarg>
#include <cstdio>
#include <cstring>

// A whole number of headers, so that reads from a header's start end on one.
enum : uint32_t { MSGHDR_BUFFER = uint32_t(MARK_WINDOW_MAX) * HEADER_SIZE };
enum : int { DOT_EVERY = 40, PAUSE_LINE_MAX = 80 };

// A whole header into call.header.  A header cut short at the end of the
// file counts as the end: the buffer keeps the last whole header.
bool read_header(dstream *f) {
    uint8_t scratch[HEADER_SIZE];
    const uint8_t *h;
    if (ds_read_view(f, HEADER_SIZE, scratch, &h) != HEADER_SIZE) return false;
    memcpy(call.header, h, HEADER_SIZE);
    return true;
}

void summary_printf(const char *fmt, ...) {
    if (!call.summary_file) return;
    char text[512];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    summary_write(text);
}

void summary_write(const char *text) {
    if (call.summary_file && ds_puts(text, call.summary_file) < 0) call.bundle_write_failed = 1;
}

// Only whole headers count: a final header cut short is not the last one,
// and the file is left just after the last whole header (the 80% mark
// takes the header count from that position).
void read_message_range() {
    dstream *f = open_shared_file("MSGHDR.BBS", DOS_RDWR, "r+b");
    if (!f) {
        const char text[] = "\r\nE r r o r  14  -  Unable to open 'MSGHDR.BBS' with Read/Write Access!\r\n\n";
        send_to_caller(call.current_port, text);
        fatal_exit(14, text);
    }
    call.msghdr_file = f;
    if (!call.NoBuff) ds_setvbuf(f, MSGHDR_BUFFER);
    if (read_header(f)) call.low_message = hdr_number(call.header);
    int32_t whole = 0;
    if (ds_seek(f, 0, DOS_SEEK_END) == 0) whole = ds_tell(f) / HEADER_SIZE;
    if (whole > 0 && ds_seek(f, (whole - 1) * HEADER_SIZE, DOS_SEEK_SET) == 0 && read_header(f))
        call.high_message = hdr_number(call.header);
    else
        call.high_message = call.low_message;
}

uint16_t lowest_group_pointer() {
    uint16_t lowest = call.high_message;
    if (lastread_switch_on()) {
        for (int n = 1; n <= 200; n++) {
            const area_entry &e = call.area_table[n];
            if (e.short_name[0] && e.default_group && call.last_read[n - 1] < lowest) lowest = call.last_read[n - 1];
        }
    } else {
        uint16_t users_pointer = get_le16(call.user_record + UR_LAST_READ);
        if (users_pointer < lowest) lowest = users_pointer;
    }
    return lowest;
}

void compute_default_start() {
    if (!lastread_switch_on()) fill_last_read_from_user();
    call.lowest_last_read = lowest_group_pointer();
    call.start_message = uint16_t(call.lowest_last_read + 1);
    if (call.start_message < call.low_message) call.start_message = call.low_message;
    // A caller without a record never starts before the 80% message: the
    // scan can seek straight there, so older headers are not read at all.
    if (call.record_pos < 0 && call.pct80_message != 0 && call.pct80_message < call.start_message)
        call.start_message = call.pct80_message;
}

// Reads up to the first header whose number is not below `start`, at least
// one header, with a dot for every 40th read.  False at end of file.
bool skip_to_start(dstream *f, uint16_t start) {
    uint32_t reads = 0;
    uint16_t current = 0;
    do {
        if (!read_header(f)) return false;
        if (reads++ % DOT_EVERY == 0) send_text(".");
        current = hdr_number(call.header);
    } while (current < start);
    return true;
}

static bool caller_is(const uint8_t *field, int field_size) {
    // Most headers name someone else: a first letter that differs settles it.
    const char *me = call.caller_name;
    if (me[0] && (field[0] == 0 || char_upper(char(field[1])) != char_upper(me[0]))) return false;
    char name[NAME_TEXT];
    pascal_to_c(field, field_size, name, sizeof name);
    return name_equal(name, call.caller_name);
}
bool header_from_caller() { return caller_is(call.header + MH_FROM, MH_FROM_FIELD); }
bool header_to_caller() { return caller_is(call.header + MH_TO, MH_TO_FIELD); }

static void list_addressed_to_caller(int area, bool first) {
    if (first) {
        send_text("\r\n\nMessage(s) Addressed to You:\r\n\n");
        summary_printf("\n\nMessage(s) Addressed to You:\n\n");
        colour(33);
    }
    char from[NAME_TEXT];
    hdr_from_name(call.header, from);
    from[24] = 0;               // the listing pads to 25 but keeps only 24 characters of the name
    int16_t number = int16_t(hdr_number(call.header));
    const char *tag = call.area_table[area].tag;
    summary_printf("Mesg# %d in Group %d (%s) From %-25.25s\n", number, area, tag, from);
    send_fmt("Mesg# %d in Group %d (%s) From %-25.25s\r\n", number, area, tag, from);
}

// Counts every new header per area; lists the new ones addressed to the
// caller.  Returns how many were listed.
static int scan_main_phase(dstream *f) {
    int listed = 0;
    uint32_t count = 0;
    do {
        count++;
        int a = hdr_area(call.header);
        if (a < 1 || a > 200) continue;
        uint16_t number = hdr_number(call.header);
        bool is_new = call.last_read[a - 1] <= number;
        if (is_new) {
            call.area_table[a].new_count++;
            call.total_new++;
        }
        if (header_from_caller()) {
            if (listed == 0 && count % DOT_EVERY == 0) send_text(".");
        } else if (is_new && header_to_caller()) {
            list_addressed_to_caller(a, listed == 0);
            listed++;
        }
    } while (read_header(f));
    return listed;
}

static void pause_for_enter() {
    colour(37);
    send_text("\r\nPress ");
    colour(5);
    send_text("<ENTER>");
    colour(0);
    colour(1);
    send_text(" to Continue... ");
    char line[PAUSE_LINE_MAX + 2];
    read_line(call.current_port, line, PAUSE_LINE_MAX);
    send_text("\r\n");
}

static void availability_list() {
    summary_printf("\n\nNumber of messages available (by group)\n\n");
    send_text("\r\nNumber of messages available (by group)");
    send_text("\r\n");
    send_text("\n");
    colour(35);
    int entries = 0;
    for (int n = 1; n <= 200; n++) {
        const area_entry &e = call.area_table[n];
        if (e.tag[0] == 0 || e.new_count == 0) continue;
        summary_printf("%3d in Group %2d %-16s", int16_t(e.new_count), n, e.tag);
        send_fmt("%3d in Group %2d %-16s", int16_t(e.new_count), n, e.tag);
        if (++entries % 2 == 0) {
            summary_printf("\n");
            send_text("\r\n");
        } else {
            summary_printf("       ");
            send_text("       ");
        }
    }
    if (entries % 2) summary_printf("\n");
}

void header_scan() {
    dstream *f = call.msghdr_file;
    call.scan_start = call.start_message;
    colour(37);
    send_text("\r\nOne moment please - Scanning message headers...");
    for (int n = 0; n < AREA_COUNT; n++) call.area_table[n].new_count = 0;
    call.total_new = 0;
    ds_seek(f, 0, DOS_SEEK_SET);
    if (call.start_message >= call.pct80_message) ds_seek(f, call.pct80_pos, DOS_SEEK_SET);
    bool have = skip_to_start(f, call.start_message);
    call.scan_start_pos = ds_tell(f);
    colour(36);
    int listed = have ? scan_main_phase(f) : 0;
    colour(31);
    if (listed) pause_for_enter();
    else summary_printf("\n");
    security_pass();
    if (call.available_count != 0) availability_list();
    colour(33);
}
