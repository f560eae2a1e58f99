// CONTROL.DAT (the board, the caller and the conference list) and DOOR.ID
// (which door made the packet; no SYSTEM line, since the door does not know
// which BBS program runs it).  Both are CR LF text.
#include "qwk/qwk.h"
#include "qwk/qwk_layout.h"
#include "offline/offline.h"
#include "common/call_state.h"
#include "common/stream.h"
#include "common/text.h"
#include "comm/product.h"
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

void write_door_id() {
    dstream *f = qwk_create(QWK_DOOR_ID_FILE);
    if (!f) return;
    put_line(f, "DOOR = %s", product_name());
    put_line(f, "VERSION = %s", door_version);
    put_line(f, "MIXEDCASE = YES");
    qwk_close(f);
}
