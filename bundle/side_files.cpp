// The bundle side files: the sysop's bulletin copied into the summary, the
// area list AREAS1.VLT and the user record USER1.VLT.
#include "bundle/bundle.h"
#include "bundle/user_record.h"
#include "comm/comm.h"
#include "common/bytes.h"
#include "common/call_state.h"
#include "common/node_names.h"
#include "common/program_exit.h"
#include "common/text.h"
#include "msgbase/hudson.h"
#include "msgbase/msgbase.h"
#include "offline/offline.h"
#include "platform/dos.h"
#include <cstring>

bool file_present(const char *name) {
    dos_find f;
    return dos_findfirst(name, &f, DOS_ATTR_NORMAL) == 0;
}

// Notes a failed write on a side file, so that a bundle cut short by a full
// disk is never packed and sent as if whole.
static void check_written(dstream *s) {
    if (s->write_error) call.bundle_write_failed = 1;
}

// The bulletin goes into the summary to the end of the file with every
// Ctrl-Z left out.  A text stream would end at the first Ctrl-Z, so the file
// is read untranslated and its CR LF line ends are made LF here (the
// summary stream makes them CR LF again).  The packets get it as it is.
void copy_bulletin() {
    if (!file_present("KESTRAL.BBS")) return;
    int h = dos_open("KESTRAL.BBS", DOS_READ | share_mode());
    dstream *in = ds_fdopen(h, "rb");
    if (!in) { if (h >= 0) dos_close(h); return; }
    dstream *packets = board_text_sink(BOARD_BULLETIN);
    bool cr = false;
    for (int c; (c = ds_getc(in)) >= 0;) {
        if (c == CTRL_Z) continue;
        if (packets) ds_putc(c, packets);
        if (cr && c != '\n') ds_putc('\r', call.summary_file);
        cr = c == '\r';
        if (!cr) ds_putc(c, call.summary_file);
    }
    if (cr) ds_putc('\r', call.summary_file);
    ds_close(in);
}

void write_area_list() {
    char name[300];
    per_node_name(name, sizeof name, call.SysOpOut, "AREAS1.VLT");
    dstream *out = ds_open(name, "wt");
    if (!out) {
        char text[96];
        str_format(text, sizeof text,
                   "Ouch!  I can't seem to create a AREAS%c.VLT file for use with the Veltrane...\r\n",
                   call.node_char);
        send_text(text);
        fatal_exit(50, text);
    }
    for (int n = 0; n < AREA_COUNT; n++) {
        area_entry &a = call.area_table[n];
        str_upper(a.tag);
        // Entry 0 is never a real area, but the reader knows it as the netmail
        // area when CONFIG.BBS gives 0 for that (as a missing CONFIG.BBS does).
        if (n == 0 && netmail_area() == 0)
            ds_printf(out, "%s|%s|", NETMAIL_NAME, NETMAIL_NAME);
        else if (a.tag[0] != ' ' && a.tag[0] != 0)
            ds_printf(out, "%s|%s|", a.short_name, a.tag);
        else
            ds_puts("||", out);
    }
    ds_flush(out);
    check_written(out);
    ds_close(out);
}

// The 16-bit sum of a text's bytes, each taken as a signed byte.
static uint16_t signed_sum(const char *text, size_t n) {
    uint16_t sum = 0;
    for (size_t i = 0; i < n; i++) sum = uint16_t(sum + int8_t(text[i]));
    return sum;
}

static uint16_t origin_check() {
    char line[XORIGIN_LINE_MAX + 1];
    if (!read_origin_file(line, sizeof line)) return 0;
    return uint16_t(signed_sum(line, strlen(line)) | USER_VLT_MARKER_BIT);
}

static void build_user_record(uint8_t rec[USER_VLT_SIZE]) {
    memset(rec + UV_NAME, ' ', UV_NAME_LEN);
    memcpy(rec + UV_NAME, call.caller_name, strnlen(call.caller_name, UV_NAME_LEN));
    put_le16(rec + UV_CHECK_CONSTANT, USER_VLT_CHECK_CONSTANT);
    put_le16(rec + UV_ZONE, get_le16(call.config_bbs + CFG_ZONE));
    put_le16(rec + UV_NET, get_le16(call.config_bbs + CFG_NET));
    put_le16(rec + UV_NODE, get_le16(call.config_bbs + CFG_NODE));
    put_le16(rec + UV_POINT, call.caller.point_number);
    memcpy(rec + UV_READER_TAG, call.personality == PERSONALITY_BRL ? "BREL" : "TARN", UV_READER_TAG_LEN);
    put_le16(rec + UV_ORIGIN_CHECK, origin_check());
    uint16_t check = 0;
    for (int off = UV_CHECK_CONSTANT; off <= UV_POINT; off += 2)
        check = uint16_t(check + get_le16(rec + off));
    check = uint16_t(check + signed_sum(reinterpret_cast<const char *>(rec + UV_NAME), UV_NAME_LEN));
    put_le16(rec + UV_RECORD_CHECK, uint16_t(check | USER_VLT_MARKER_BIT));
}

void write_user_record() {
    char name[300];
    per_node_name(name, sizeof name, call.SysOpOut, "USER1.VLT");
    dstream *out = ds_open(name, "wb");
    if (!out) {
        const char text[] = "Ouch!  I can't seem to create a USER1.VLT file for use with the Veltrane...\r\n";
        send_text(text);
        fatal_exit(75, text);
    }
    uint8_t rec[USER_VLT_SIZE];
    build_user_record(rec);
    ds_write(rec, USER_VLT_SIZE, out);
    ds_flush(out);
    check_written(out);
    ds_close(out);
    if (call.idx_file) {
        ds_flush(call.idx_file);
        check_written(call.idx_file);
        ds_closep(&call.idx_file);
    }
}
