// Packing the bundle with the caller's archiver and sending it with DSZ, or
// saving, deferring or discarding it; also the sysop's unpacked output.  The
// archivers and DSZ are child programs found on PATH; an exit status of 0 is
// their only success.  Only a bundle delivered (sent whole, or left for the
// caller) gets its received marks.  The bundle files themselves are
// exit_cleanup's.
//
// A caller who takes a packet alone (QWK or Blue Wave) gets an archive of
// the packet's files only, under the packet's own name (MYBBS.QWK,
// MYBBS.MO0).  That name is the same on every node, so the archive is made
// in a directory of the node's own, TWKPKT1 (the node character in place of
// the "1", in OutPath when set): the packer makes ID.ZIP (.ARC, .LZH) there,
// which then takes the packet's name.
#include "bundle/bundle.h"
#include "bluewave/bluewave.h"
#include "comm/comm.h"
#include "common/call_state.h"
#include "common/node_names.h"
#include "common/program_exit.h"
#include "common/text.h"
#include "config/caller_record.h"
#include "msgbase/msgbase.h"
#include "offline/offline.h"
#include "platform/console.h"
#include "platform/dos.h"
#include <cstring>

namespace {

struct packer_entry {
    const char *program;
    const char *extension;
    const char *first_arg;      // "-a" exactly for PKZIP
};

// Indexed by packer_code; 0 (none saved) packs with PKARC.
const packer_entry packers[] = {
    {"PKARC", ".ARC", "a"},
    {"PKARC", ".ARC", "a"},
    {"PKZIP", ".ZIP", "-a"},
    {"LHARC", ".LZH", "a"},
};

const transfer_protocol protocols[] = {
    {'Z', "-modem\r\n", "sz"},
    {'1', "k-xmodem\r\n", "sx -k"},
    {'X', "-modem(CRC)\r\n", "sx"},
    {'Y', "-modem\r\n", "sb -k"},
    {'G', "-ymodem\r\n", "sb -k"},
};

#define PACKET_ARCHIVE_DIR "TWKPKT1"

// The archive as it stands on disk once packed.
struct archive_info {
    char base[sizeof call.archive_base + 24];   // given to the packer, without extension
    char packed[sizeof base + 4];               // what the packer makes
    char name[sizeof packed];                   // the archive the caller gets
    int32_t size;
};

enum : int { DSZ_TEXT_MAX = sizeof(archive_info::name) + 32, MENU_LINES_DELETED = 5 };

const packer_entry &chosen_packer() {
    uint16_t code = caller_packer_code(&call.caller);
    return packers[code < sizeof packers / sizeof packers[0] ? code : 0];
}

const transfer_protocol *protocol_of(uint8_t key) {
    return find_protocol(protocols, sizeof protocols / sizeof protocols[0], key);
}

bool remote_call() { return call.caller_baud != 0; }

bool packet_alone() { return call.pack_kind != PACKET_BUNDLE; }

// Output written into the SysOpOut directory and left there unpacked: a
// packet alone in its own directory there.
void sysop_output() {
    char where[sizeof call.SysOpOut + 16];
    if (packet_alone()) offline_pack_directory(where, sizeof where, call.SysOpOut);
    else str_copy(where, sizeof where, call.SysOpOut);
    send_fmt("\r\nOutput (not packed) -=> '%s' ", where);
    if (call.bundle_write_failed) {
        con_stdout("\r\n**ERROR** Writing the bundle files failed - the output is not whole!!!");
        call.lastread_allowed = 0;
    } else {
        write_logf("TWK **SYSOPOUT** SysOp Sucked Out - %d Messages", int16_t(call.selected_count));
        deliver_marks();
    }
    send_text("\r\n");
}

void announce_packing(const packer_entry &p) {
    send_text("\r\nPacking Your Mail with ");
    send_fmt("%s... ", p.program);
    colour(33);
    colour(41);
    colour(5);
    send_text(" * * * Please Stand By! * * * ");
    colour(0);
    colour(1);
    colour(37);
    colour(40);
}

void apply_out_path() {
    if (!call.OutPath[0]) return;
    char base[sizeof call.archive_base];
    str_copy(base, sizeof base, call.OutPath);
    if (base[strlen(base) - 1] != '\\') str_append(base, sizeof base, "\\");
    str_append(base, sizeof base, call.archive_base);
    str_copy(call.archive_base, sizeof call.archive_base, base);
}

// The node's directory for a packet alone's archive (below OutPath).
void packet_archive_dir(char *out, size_t size) {
    char where[sizeof call.OutPath + 2] = "";
    if (call.OutPath[0]) {
        str_copy(where, sizeof where, call.OutPath);
        if (where[strlen(where) - 1] != '\\') str_append(where, sizeof where, "\\");
    }
    per_node_name(out, size, where, PACKET_ARCHIVE_DIR);
}

// What an earlier call of the node left, of any kind: the bundle's
// archive and whatever the packet archive's directory holds.
void delete_old_archives() {
    static const char *const extensions[] = {".ZIP", ".LZH", ".ARC"};
    for (const char *ext : extensions) {
        char name[sizeof(archive_info::name)];
        str_format(name, sizeof name, "%s%s", call.archive_base, ext);
        dos_delete(name);
    }
    char dir[sizeof(archive_info::base)];
    packet_archive_dir(dir, sizeof dir);
    empty_directory(dir, false);
}

// The archive's names for this pack: the bundle's BATnMAIL, or the
// packet's own name in the node's directory (QWK: ID.QWK; Blue Wave: the
// weekday's two letters and the caller's count of the day).
void name_archive(const packer_entry &p, archive_info *a) {
    if (!packet_alone()) {
        str_copy(a->base, sizeof a->base, call.archive_base);
    } else {
        char dir[sizeof a->base];
        packet_archive_dir(dir, sizeof dir);
        dos_mkdir(dir);             // one that cannot be made fails the packer
        str_format(a->base, sizeof a->base, "%s\\%s", dir, call.qwk_id);
    }
    str_format(a->packed, sizeof a->packed, "%s%s", a->base, p.extension);
    char ext[4] = "QWK";
    if (call.pack_kind == PACKET_BLUEWAVE) bluewave_archive_extension(ext);
    if (packet_alone()) str_format(a->name, sizeof a->name, "%s.%s", a->base, ext);
    else str_copy(a->name, sizeof a->name, a->packed);
}

// Deletes the archive (and the node's directory of a packet alone, once empty).
void discard_archive(const archive_info &a) {
    dos_delete(a.name);
    if (!packet_alone()) return;
    char dir[sizeof a.base];
    packet_archive_dir(dir, sizeof dir);
    dos_rmdir(dir);
}

// The archiver's file list: the bundle's patterns, then BBSID, a marker's
// extra files, the origin file and the packets' files; for a packet alone
// its files only.
void build_file_list(char *out, size_t size) {
    if (packet_alone()) {
        char list[200] = "";
        offline_archive_patterns(list, sizeof list);
        str_copy(out, size, list[0] == ' ' ? list + 1 : list);
        return;
    }
    char n = call.node_char;
    str_format(out, size, "BAT%c*.VLT ????%c*.VLT SUMMARY%c.VLT AREAS%c.VLT", n, n, n, n);
    if (call.BBSID[0]) {
        str_append(out, size, " ");
        str_append(out, size, call.BBSID);
    }
    if (file_present("ZIP_ONLY.VLT")) str_append(out, size, " ZIP*.VLT");
    else if (file_present("ARC_ONLY.VLT")) str_append(out, size, " ARC*.VLT");
    if (file_present("XORIGIN.VLT")) str_append(out, size, " XORIGIN.VLT");
    offline_archive_patterns(out, size);
}

// The packer's output scrolls over the whole local screen, status line
// included; the status line is put back after a successful run.
void widen_local_window() {
    if (call.dv_version == 0) {
        con_window(1, 1, CON_COLS, CON_ROWS);
        con_gotoxy(1, CON_ROWS);
    }
    con_stdout("\r\n\n");
}

void restore_local_window() {
    if (call.dv_version != 0) return;
    con_gotoxy(1, 1);
    for (int i = 0; i < 3; i++) con_delline();
    draw_status_line();
    con_gotoxy(1, 23);              // what follows the packer starts near the bottom of the window
}

int run_packer(const packer_entry &p, const archive_info &a) {
    char list[200];
    build_file_list(list, sizeof list);
    const char *args[] = {p.first_arg, a.base, list};
    return dos_spawn(p.program, args, 3);
}

// The sysop learns why on standard error and in SYSTEM.LOG; the caller is
// told that his mail could not be packed before the call closes.
void packer_failed(const packer_entry &p, const archive_info &a, int status) {
    char what[sizeof a.name + 16], why[sizeof a.packed + sizeof a.name + 128];
    str_format(what, sizeof what, "packing %s", a.name);
    if (call.bundle_write_failed) str_copy(why, sizeof why, "writing the bundle files failed (disk full?): nothing was packed");
    else if (status == 0) str_format(why, sizeof why, "%s reported success but left no %s", p.program, a.packed);
    else program_failure_text(why, sizeof why, p.program, what, status);
    tell_sysop(why);
    write_logf("TWK **ERROR** %s", why);
    colour(5);
    if (call.bundle_write_failed)
        send_text("\r\n**ERROR** Writing the bundle files failed (disk full?) - Please inform the SysOp!!!");
    else
        send_fmt("\r\n**ERROR** Executing external '%s' program - Please inform the SysOp!!!", p.program);
    send_text("\r\nYour mail could not be packed, so nothing can be sent this call.");
    call.lastread_allowed = 0;
    send_text(call.ansi_enabled ? "\x1b[0;1;37m\r\n" : "\r\n");
}

// Steps up to the archive on disk; false when there is none to offer.  A
// bundle with a failed write is never packed: sent, it would move the
// caller's pointers past mail he never got.
bool make_archive(const packer_entry &p, archive_info *a) {
    announce_packing(p);
    apply_out_path();
    widen_local_window();
    delete_old_archives();
    name_archive(p, a);
    int result = call.bundle_write_failed ? -1 : run_packer(p, *a);
    dos_find f;
    // An archiver that reports success without leaving the archive has
    // failed all the same: there would be nothing to send.
    bool missing = result == 0 && dos_findfirst(a->packed, &f, DOS_ATTR_NORMAL) != 0;
    if (!missing && result == 0 && strcmp(a->packed, a->name) != 0 && dos_rename(a->packed, a->name) != 0) {
        dos_delete(a->packed);
        missing = true;
    }
    if (result != 0 || missing) {
        packer_failed(p, *a, result);
        return false;
    }
    restore_local_window();
    a->size = f.size;
    return true;
}

// --- the download menu -----------------------------------------------------

uint8_t saved_protocol_key() {
    switch (caller_protocol_code(&call.caller)) {
    case 3: return 'Z';
    case 2: return 'Y';
    case 1: return 'X';
    default: return 0;
    }
}

void show_download_menu() {
    send_text("\r\nSelect a transfer protocol from the list below:");
    send_text("\r\n");
    send_text("\n");
    send_text("     Zmodem    - the best we've got!\r\n");
    send_text("     1k xmodem - almost 'y-modem'\r\n");
    send_text("     Ymodem    - \"true\" y-modem batch\r\n");
    send_text("     Xmodem    - or crc x-modem (slow!)\r\n");
    send_text("     G-ymodem  - For MNP or V.42 modems ONLY\r\n");
    if (call.privileged) send_text("     Save      - download file later\r\n");
    send_text("     Quit      - oops! I can't download...  Delete my file\r\n");
    send_text("\r\n");
    send_text("\nEnter the first character: ");
}

// Other keys are ignored without echo or bell; S only for the sysop.
uint8_t read_download_key() {
    for (;;) {
        uint8_t k = read_key_upper(call.current_port);
        if (protocol_of(k) || k == 'Q' || (k == 'S' && call.privileged)) return k;
    }
}

uint8_t choose_download_key() {
    uint8_t saved = saved_protocol_key();
    uint8_t key;
    if (call.auto_pack && saved) {
        key = saved;
    } else {
        show_download_menu();
        key = read_download_key();
    }
    send_fmt("%c", key);
    return key;
}

// A local call or DEFER: the archive stays for later, and the caller is
// told so; the key is S.
void leave_for_later(const archive_info &a) {
    if (call.DEFER) write_logf("TWK **DOWNLOAD** User Defered D/L - %d Messages", int16_t(call.selected_count));
    else write_logf("TWK **DOWNLOAD** Local User Read %d Messages", int16_t(call.selected_count));
    send_text("\r\n");
    if (call.DEFER) send_fmt("\nBe sure to download your file - \" %s \" (%ld bytes)", a.name, long(a.size));
    else send_fmt("\nFile is \" %s \" (%ld bytes) - LOCAL Users Can't Download!", a.name, long(a.size));
    send_text("\r\n");
    send_text(call.DEFER ? "NOTE: It will be deleted when you log off!!!\a\r\n"
                         : "Shell to DOS and Copy File Before Log Off!!!\a\r\n");
    send_text("\nS");
}

// The archive stays on disk for the caller (a local call, DEFER, or the
// sysop's Save): delivered as far as the door can tell.
void saved_for_later(const archive_info &a) {
    deliver_marks();
    send_text("aved");
    colour(32);
    if (!remote_call()) return;
    send_text("\r\n");
    send_text("\nBe *SURE* to Download \"");
    if (call.ansi_enabled) send_text("\x1b[5m");
    send_text(a.name);
    if (call.ansi_enabled) send_text("\x1b[0;1;32m");
    send_text("\" this call or it will be deleted!!\r\n");
}

// The status line and the top of the local screen make room for DSZ's
// own display.
void clear_top_for_transfer() {
    if (call.dv_version != 0) return;
    int x = con_wherex(), y = con_wherey();
    con_gotoxy(1, 1);
    for (int i = 0; i < MENU_LINES_DELETED; i++) con_delline();
    con_gotoxy(x, y);
}

int run_dsz_send(const transfer_protocol &p, const archive_info &a) {
    send_text(p.echo);
    send_text("\r\n");
    send_text("\aStart the transfer protocol on your end now...\r\n");
    send_text("\n");
    colour(37);
    char text[DSZ_TEXT_MAX];
    str_format(text, sizeof text, "%s %s %s", flow_control_word(), p.command, a.name);
    release_port();
    clear_top_for_transfer();
    const char *args[] = {"CON", "handshake", text};
    int result = dos_spawn("DSZ", args, 3);
    retake_port();
    return result;
}

// The archive's own name, without OutPath: the name the caller's side has.
const char *name_on_callers_side(const char *path) {
    const char *name = path;
    for (const char *p = path; *p; p++)
        if (*p == '\\' || *p == '/' || *p == ':') name = p + 1;
    return name;
}

// His program kept an old archive of this name and asked only for what it
// lacked: whatever it holds now is not this call's bundle.
void resumed_copy_text(const archive_info &a, char *out, size_t size) {
    str_format(out, size,
               "\r\nYour program RESUMED an old \"%s\" instead of taking a new one!"
               "\r\nWhat it has is NOT this call's mail.  Delete that file on your side (or turn"
               "\r\noff your program's Crash Recovery/Resume) before you try again.\r\n",
               name_on_callers_side(a.name));
}

// After a failed transfer: true when the caller wants another try.
bool retry_after_failure(const archive_info &a, int status) {
    char resumed[sizeof a.name + 256];
    if (status == DSZ_RESUMED) resumed_copy_text(a, resumed, sizeof resumed);
    if (!ask_try_again(status == DSZ_RESUMED ? resumed : nullptr)) {
        call.lastread_allowed = 0;
        discard_archive(a);
        return false;
    }
    call.auto_pack = 0;         // so that the menu is shown
    return true;
}

void download_loop(const archive_info &a) {
    for (;;) {
        colour(36);
        uint8_t key;
        if (remote_call() && !call.DEFER) {
            key = choose_download_key();
        } else {
            leave_for_later(a);
            key = 'S';
        }
        if (key == 'S') {
            saved_for_later(a);
            return;
        }
        if (key == 'Q') {
            send_text("uit & Discard File\r\n");
            discard_archive(a);
            call.lastread_allowed = 0;
            return;
        }
        const transfer_protocol &p = *protocol_of(key);
        int status = run_dsz_send(p, a);
        if (status == 0) {
            // Delivered: a carrier lost from here on no longer undoes it.
            deliver_marks();
            discard_archive(a);
            write_logf("TWK **DOWNLOAD** User Downloaded %d Messages", int16_t(call.selected_count));
            return;
        }
        char what[sizeof a.name + 32];
        str_format(what, sizeof what, "sending %s (%s)", a.name, p.command);
        tell_program_failed("DSZ", what, status);
        if (!retry_after_failure(a, status)) return;
    }
}

}  // namespace

void pack_and_send() {
    colour(35);
    const packer_entry &p = chosen_packer();
    if (call.SysOpOut[0]) {
        sysop_output();
        return;
    }
    archive_info a;
    if (!make_archive(p, &a)) return;
    colour(32);
    if (remote_call()) {
        send_text("\r\n");
        send_text("\n");
        send_fmt("You Must DownLoad the Messages Now!  File \" %s \" = %ld bytes\r\n", a.name, long(a.size));
    }
    download_loop(a);
}
