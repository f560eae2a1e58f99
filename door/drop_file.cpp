// The node, the drop file DORINFOn.DEF, the exit information EXITINFO.BBS
// and the caller's USERS.BBS record: everything the door learns about the
// call from the files the BBS leaves behind.  The per-node names are
// common/node_names.h's.
#include "door/door.h"
#include "msgbase/exitinfo.h"
#include "comm/comm.h"
#include "common/call_state.h"
#include "common/node_names.h"
#include "common/program_exit.h"
#include "common/text.h"
#include "platform/console.h"
#include "platform/dos.h"
#include <cstring>

enum : int { DROP_LINE_SIZE = 255, DROP_LINES = 12 };

// The node character goes into file names: one that would make a name
// reach another directory or drive, or match other files, is not taken.
static bool fits_a_file_name(char c) {
    return uint8_t(c) > ' ' && !strchr("\\/:.*?\"<>|+=;,[]", c);
}

// Only with file sharing can several nodes run at once; without it TCNODE
// is ignored and every name carries "1".
void determine_node() {
    call.node_char = '1';
    if (!call.sharing_enabled) return;
    const char *node = dos_getenv("TCNODE");
    if (node && fits_a_file_name(node[0])) call.node_char = node[0];
}

// One drop-file line into a 255-byte buffer, so at most 254 characters are
// seen.  What a longer line holds beyond that is skipped up to its line end,
// so that it cannot pass for the lines after it.  At the end of the file the
// buffer is empty.
static void read_drop_line(dstream *f, char *buf) {
    ds_gets(buf, DROP_LINE_SIZE, f);
    size_t n = strlen(buf);
    if (n < DROP_LINE_SIZE - 1 || buf[n - 1] == '\n') return;
    int c;
    do c = ds_getc(f); while (c >= 0 && c != '\n');
}

static void cut_at(char *s, const char *ends) { s[strcspn(s, ends)] = 0; }

[[noreturn]] static void drop_file_too_short() {
    char text[48];
    str_format(text, sizeof text, "\r\nInvalid DORINFO%c.DEF file...\n", call.node_char);
    con_stdout(text);
    fatal_exit(99, text);
}

// Line 5's speed decides the call: 0 is the sysop at the console (no port,
// Ctrl-Break allowed again); otherwise line 4's COMn gives port n - 1.
static void take_line_speed(const char *line4, const char *line5) {
    call.caller_baud = uint16_t(leading_int16(line5));
    if (call.caller_baud == 0) {
        call.current_port = LOCAL_PORT;
        dos_set_ctrl_break(true);
        return;
    }
    // A text too short to hold "COM" and a number gives port FFFFh, which the
    // driver refuses (error 86).
    const char *number = strlen(line4) >= 3 ? line4 + 3 : "";
    call.current_port = uint16_t(leading_int16(number) - 1);
}

static void take_drop_line(int n, char *buf, char *line4) {
    switch (n) {
    case 1: cut_at(buf, "\r\n"); str_copy(call.bbs_name, sizeof call.bbs_name, buf); break;
    case 2: cut_at(buf, "\r\n"); str_copy(call.sysop_first, sizeof call.sysop_first, buf); break;
    case 3: cut_at(buf, "\r\n"); str_copy(call.sysop_last, sizeof call.sysop_last, buf); break;
    case 4: str_copy(line4, DROP_LINE_SIZE, buf); break;
    case 5: take_line_speed(line4, buf); break;
    case 7: cut_at(buf, "\r\n"); str_copy(call.first_name, sizeof call.first_name, buf); break;
    case 8: cut_at(buf, "\r\n"); str_copy(call.last_name, sizeof call.last_name, buf); break;
    case 10: call.ansi_enabled = buf[0] == '1'; break;
    case 11: cut_at(buf, "\n"); str_copy(call.line11, sizeof call.line11, buf); break;
    case 12: str_copy(call.line12, sizeof call.line12, buf); break;
    default: break;         // network type, city: not used
    }
}

void read_drop_file() {
    char name[16];
    per_node_name(name, sizeof name, "", "DORINFO1.DEF");
    dstream *f = ds_open(name, "rb");
    if (!f) {
        char text[64];
        str_format(text, sizeof text, "\n**FATAL ERROR 2** - There is no 'DorInfo%c.Def' file!\n\n", call.node_char);
        con_stdout(text);
        fatal_exit(12, text);
    }
    char buf[DROP_LINE_SIZE], line4[DROP_LINE_SIZE] = "";
    for (int n = 1; n <= DROP_LINES; n++) {
        if (n > 1 && ds_eof(f)) drop_file_too_short();
        read_drop_line(f, buf);
        take_drop_line(n, buf, line4);
    }
    ds_close(f);
    str_format(call.caller_name, sizeof call.caller_name, "%s %s", call.first_name, call.last_name);
}

[[noreturn]] static void exit_info_unusable() {
    // The text names the letter that was tried: "ExitInfo" on node 1.
    char text[96];
    str_format(text, sizeof text,
               "\r\nE r r o r  9 8 - Unable to open 'ExitInf%c.BBS' with Read/Write Access!\r\n\n",
               call.node_char == '1' ? 'o' : call.node_char);
    send_text(text);
    fatal_exit(98, text);
}

// The stream stays open for the closing last-read update, which writes two
// words back; exit_cleanup closes it.  A short file leaves zeros in the
// fields it lacks, but one that ends before the user record number is no
// exit information at all: its number would read 0 and make any caller the
// sysop.
void read_exit_info() {
    char name[16];
    exitinfo_name(name, sizeof name);
    call.exitinfo_file = ds_open(name, "r+b");
    if (!call.exitinfo_file) exit_info_unusable();
    uint32_t got = ds_read(call.exitinfo, EI_READ_SIZE, call.exitinfo_file);
    if (got < uint32_t(EI_USER_NUMBER + 2)) exit_info_unusable();
    call.user_record_number = get_le16(call.exitinfo + EI_USER_NUMBER);
}

// USERS.BBS stays open for the last-read update.  A record beyond the end
// of the file reads as zeros.
void read_user_record() {
    call.users_file = open_shared_file("USERS.BBS", DOS_RDWR, "r+b");
    if (!call.users_file) {
        const char text[] = "\r\n**ERROR 18** Unable to Open USERS.BBS - Program Terminated\r\n";
        send_text(text);
        fatal_exit(18, text);
    }
    if (ds_seek(call.users_file, int32_t(call.user_record_number) * USER_RECORD_SIZE, DOS_SEEK_SET) == 0)
        ds_read(call.user_record, USER_RECORD_SIZE, call.users_file);
}
