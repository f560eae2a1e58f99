// Receiving the caller's reply bundle through DSZ into \TWK of the current
// drive, where other software picks it up later.  The door neither checks
// nor deletes what arrives there.
#include "bundle/bundle.h"
#include "comm/comm.h"
#include "common/call_state.h"
#include "common/program_exit.h"
#include "common/text.h"
#include "config/config.h"
#include "offline/reply.h"
#include "platform/dos.h"
#include <cstring>

namespace {

const transfer_protocol receivers[] = {
    {'Z', "-modem\r\n", "rz"},
    {'1', "k-xmodem\r\n", "rx -k"},
    {'Y', "-modem\r\n", "rb"},
    {'X', "-modem(CRC)\r\n", "rx"},
    {'G', "-ymodem\r\n", "rb -g"},
};

enum : int { UPLOAD_NAME_MAX = sizeof call.upload_name - 1, SAVED_DIR_MAX = 4096 };
enum : int { RECEIVE_NO_DIRECTORY = -2 };   // \TWK could not be entered: nothing ran

const transfer_protocol *receiver_of(uint8_t key) {
    return find_protocol(receivers, sizeof receivers / sizeof receivers[0], key);
}

void show_upload_menu() {
    colour(36);
    send_text("Select a transfer protocol from the list below:\r\n");
    send_text("\n");
    send_text("     Zmodem    - the best there is!\r\n");
    send_text("     1k xmodem - almost 'y-modem'\r\n");
    send_text("     Ymodem    - \"true\" y-modem batch\r\n");
    send_text("     Xmodem    - or crc x-modem (slow!)\r\n");
    send_text("     G-ymodem  - For MNP or V.42 modems ONLY\r\n");
    send_text("     Quit      - I don't have a mailbag bundle to upload...\r\n");
    send_text("\r\n");
    send_text("\nEnter the first character: ");
}

// Other keys are ignored without echo; 0 means Quit.
const transfer_protocol *read_upload_key() {
    for (;;) {
        uint8_t k = read_key_upper(call.current_port);
        if (k != 'Q' && !receiver_of(k)) continue;
        send_fmt("%c", k);
        return receiver_of(k);
    }
}

// Asked until the answer is a bare name DSZ may be given.
void ask_upload_name() {
    colour(37);
    for (;;) {
        send_text("\r\nWhat is the name of the file you are uploading? ");
        read_line(call.current_port, call.upload_name, UPLOAD_NAME_MAX);
        if (call.upload_name[0] == 0 || upload_name_valid(call.upload_name)) return;
    }
}

// \TWK can be entered: the door steps in and straight back.
bool twk_enterable() {
    char saved[SAVED_DIR_MAX];
    if (dos_getcwd(saved, sizeof saved) != 0 || dos_chdir("\\TWK") != 0) return false;
    dos_chdir(saved);
    return true;
}

// Runs DSZ inside \TWK and comes back to the directory of before, whatever
// happened; the saved directory is never cut short.  Without \TWK nothing
// runs: in the door's own directory an upload could replace TWKSETUP.CFG,
// KESTRAL.BBS or the other files the door and the BBS trust.
int receive_in_twk(const transfer_protocol &r, bool with_name) {
    char saved[SAVED_DIR_MAX];
    if (dos_getcwd(saved, sizeof saved) != 0 || dos_chdir("\\TWK") != 0) return RECEIVE_NO_DIRECTORY;
    release_port();
    const char *args[] = {"handshake", flow_control_word(), "restrict", r.command, call.upload_name};
    // Looked up on PATH only: \TWK holds what callers upload, and a program
    // uploaded there under the name DSZ must never run.
    int result = dos_spawn("DSZ", args, with_name && call.upload_name[0] ? 5 : 4);
    retake_port();
    dos_chdir(saved);
    return result;
}

// DSZLOG for the transfer: TWKDSZn.LOG in the door's directory, named by
// its full path (DSZ runs inside \TWK).  Empty when it cannot be named.
void start_dsz_log(char *path, size_t size) {
    char dir[SAVED_DIR_MAX];
    path[0] = 0;
    if (dos_getcwd(dir, sizeof dir) != 0) return;
    size_t n = strlen(dir);
    str_format(path, size, "%s%sTWKDSZ%c.LOG", dir, n && dir[n - 1] == '\\' ? "" : "\\", call.node_char);
    dos_delete(path);
    if (dos_setenv("DSZLOG", path) != 0) path[0] = 0;
}

void upload_not_possible() {
    colour(33);
    send_text("\r\n\aSorry, a Response Mailbag cannot be received right now - please try again later!\r\n");
    write_log("TWK **ERROR** Upload not possible: \\TWK cannot be entered");
}

void thank_caller() {
    colour(32);
    call.upload_done = 1;
    send_text("\r\nThank you for your Response!");
    send_text("\r\n");
    send_text("\n");
    colour(37);
    send_text("DON'T FORGET TO DELETE THE FILE YOU JUST\r\n");
    send_text("\a\a");
    send_text("UPLOADED TO PREVENT DUPLICATE MESSAGES!!\r\n");
    send_text("\n");
    write_log("TWK **UPLOAD** User Uploaded New Response Mailbag");
    call.caller.in_count++;
    store_caller_record();
    colour(32);
}

}  // namespace

// A bare DOS 8.3 file name: nothing DSZ could take for a path, a pattern or
// an option.
bool upload_name_valid(const char *name) {
    if (!name || !name[0] || name[0] == '-' || name[0] == '.') return false;
    if (strpbrk(name, ":\\/ *?\"<>|+=,;[]")) return false;
    for (const char *c = name; *c; c++)
        if (uint8_t(*c) < ' ') return false;
    const char *dot = strchr(name, '.');
    size_t base = dot ? size_t(dot - name) : strlen(name);
    if (base > 8) return false;
    if (!dot) return true;
    return !strchr(dot + 1, '.') && strlen(dot + 1) <= 3;
}

void upload_replies() {
    if (call.caller_baud == 0) {
        send_text("\r\nYou can't upload when logged on locally!\r\n");
        return;
    }
    // Before the caller picks a protocol and starts his side: without \TWK
    // nothing can be received.
    if (!twk_enterable()) {
        upload_not_possible();
        return;
    }
    for (;;) {
        show_upload_menu();
        const transfer_protocol *r = read_upload_key();
        if (!r) {
            send_text("uit\r\n");
            return;
        }
        send_text(r->echo);
        call.upload_name[0] = 0;
        bool with_name = r->key != 'Z';
        if (with_name) ask_upload_name();
        send_text("\r\n\aStart the transfer protocol on your end now...");
        send_text("\r\n");
        send_text("\n");
        colour(37);
        // With QWK on, what is in \TWK beforehand, and DSZ's log of what it
        // received, so that the packets this transfer added are known
        // (another node's upload may land in \TWK meanwhile).
        static twk_listing before, received;
        static char dsz_log[SAVED_DIR_MAX + 16], sysop_log[SAVED_DIR_MAX];
        dsz_log[0] = 0;
        received.count = 0;
        const char *had = dos_getenv("DSZLOG");     // the sysop's own, back afterwards
        str_copy(sysop_log, sizeof sysop_log, had ? had : "");
        if (call.qwk_id[0]) {
            list_twk(&before);
            start_dsz_log(dsz_log, sizeof dsz_log);
        }
        int result = receive_in_twk(*r, with_name);
        if (dsz_log[0]) {
            dos_setenv("DSZLOG", had ? sysop_log : nullptr);
            read_dsz_log(dsz_log, &received);
            dos_delete(dsz_log);
        }
        if (result == RECEIVE_NO_DIRECTORY) {
            upload_not_possible();
            return;
        }
        if (result == 0) {
            // With QWK on, a caller who hangs up as soon as his packet is
            // in still has it counted and posted: it arrived whole.
            if (call.qwk_id[0]) hold_carrier_loss(true);
            thank_caller();
            if (call.qwk_id[0]) import_reply_packets(before, &received);
            hold_carrier_loss(false);
            return;
        }
        char what[64];
        str_format(what, sizeof what, "receiving the reply bundle (%s)", r->command);
        tell_program_failed("DSZ", what, result);
        bool not_kept = result == DSZ_LOG_NOT_WRITTEN && dsz_log[0];
        if (not_kept) log_upload_not_kept(dsz_log);
        if (!ask_try_again(not_kept ? UPLOAD_NOT_KEPT : nullptr)) return;
    }
}
