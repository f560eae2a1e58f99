// CONTROL.DAT (the board, the caller and the conference list), DOOR.ID
// (which door made the packet and the offline commands it takes) and
// TOREADER.EXT (QWKE: what the caller may do in each conference).  All are
// CR LF text.
#include "qwk/qwk.h"
#include "qwk/qwk_layout.h"
#include "offline/offline.h"
#include "common/call_state.h"
#include "common/stream.h"
#include "common/text.h"
#include "comm/product.h"
#include "msgbase/msgbase.h"
#include "platform/dos.h"
#include <cstdarg>
#include <cstdio>

static void put_line(dstream *f, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
static void put_line(dstream *f, const char *fmt, ...) {
    char text[512];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    if (ds_puts(text, f) < 0 || ds_puts(QWK_LINE_BREAK, f) < 0) call.bundle_write_failed = 1;
}

static void put_conferences(dstream *f) {
    int count = 0;
    for (int area = 1; area < AREA_COUNT; area++) count += offline_area_listed(area);
    put_line(f, "%d", count - 1);
    for (int area = 1; area < AREA_COUNT; area++) {
        if (!offline_area_listed(area)) continue;
        char name[32];
        offline_area_name(area, name, sizeof name);
        put_line(f, "%d", area);
        put_line(f, "%s", name);
    }
}

void write_control_file() {
    dstream *f = qwk_create(QWK_CONTROL_FILE);
    if (!f) return;
    dos_date d;
    dos_time t;
    dos_getdate(&d);
    dos_gettime(&t);
    char caller[sizeof call.caller_name];
    str_copy(caller, sizeof caller, call.caller_name);
    str_upper(caller);
    put_line(f, "%s", call.bbs_name);
    put_line(f, "%s", "");                  // city: the door does not know it
    put_line(f, "%s", "");                  // phone number: nor this
    put_line(f, "%s %s" QWK_SYSOP_SUFFIX, call.sysop_first, call.sysop_last);
    put_line(f, "0,%s", call.qwk_id);
    put_line(f, "%02d-%02d-%04d,%02d:%02d:%02d", d.month, d.day, d.year, t.hour, t.minute, t.second);
    put_line(f, "%s", caller);
    put_line(f, "%s", "");                  // menu file
    put_line(f, "0");
    put_line(f, "%u", unsigned(offline_message_count()));
    put_conferences(f);
    for (int i = 0; i < 3; i++) put_line(f, "%s", "");   // welcome, news, goodbye: none
    qwk_close(f);
}

void qwk_control_name(uint8_t personality, char *out, size_t size) {
    str_copy(out, size, product_name_of(personality));
    str_upper(out);
}

// MultiMail takes the first three lines by their place, whatever their
// keys, and loses a value's first character without the blanks around
// "=".  SYSTEM names the board (the door cannot tell which BBS program
// runs it).  ADD and DROP make readers offer subscribing and dropping
// conferences; RESET only where the base keeps a pointer per conference.
void write_door_id() {
    dstream *f = qwk_create(QWK_DOOR_ID_FILE);
    if (!f) return;
    char control[32];
    qwk_control_name(call.personality, control, sizeof control);
    put_line(f, "DOOR = %s", product_name());
    put_line(f, "VERSION = %s", door_version);
    put_line(f, "SYSTEM = %s", call.bbs_name[0] ? call.bbs_name : product_name());
    put_line(f, "CONTROLNAME = %s", control);
    put_line(f, "CONTROLTYPE = ADD");
    put_line(f, "CONTROLTYPE = DROP");
    if (lastread_switch_on()) put_line(f, "CONTROLTYPE = RESET");
    put_line(f, "MIXEDCASE = YES");
    qwk_close(f);
}

// One AREA line per conference of CONTROL.DAT: 'a' for the ones packed
// (readers list them as subscribed), 'R' where a reply would be refused,
// the kind of area, 'P' where every message is private, 'O' where a reply
// may only be public (an echo area).
void write_toreader_file() {
    dstream *f = qwk_create(QWK_TOREADER_FILE);
    if (!f) return;
    for (int area = 1; area < AREA_COUNT; area++) {
        if (!offline_area_listed(area)) continue;
        area_rules r = offline_area_rules(area);
        char flags[8];
        size_t n = 0;
        if (r.subscribed) flags[n++] = 'a';
        if (!r.writable) flags[n++] = 'R';
        flags[n++] = r.netmail ? 'N' : r.echo ? 'E' : 'L';
        if (r.netmail) flags[n++] = 'P';
        if (!r.private_allowed) flags[n++] = 'O';
        flags[n] = 0;
        put_line(f, "AREA %d %s", area, flags);
    }
    qwk_close(f);
}
