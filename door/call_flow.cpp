// The door's main routine: the fixed order of a call from start-up to the
// exit code, the fatal start-up errors, and the 80% mark of the header file.
// The greeting is in greeting.cpp; everything else is handed to the
// subsystem that owns it, in the order below.
#include "door/door.h"
#include "bundle/bundle.h"
#include "comm/comm.h"
#include "common/bytes.h"
#include "common/call_state.h"
#include "common/closing_steps.h"
#include "common/node_names.h"
#include "common/program_exit.h"
#include "common/stream.h"
#include "common/text.h"
#include "config/config.h"
#include "msgbase/msgbase.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "offline/offline.h"

enum : uint32_t { MSGTXT_BUFFER = 65536 };     // the message texts are read in large pieces

void send_colour_reset() {
    if (call.ansi_enabled) send_text("\x1b[0;37;40m");
}

// The ordinary end of a call: 1 when messages were packed, plus 2 when a
// mailbag came in; after "& Logoff" the codes are 4, 5 and 6 instead.
int call_exit_code() {
    bool packed = call.selected_count != 0;
    if (call.logoff_requested) return !packed ? 4 : call.upload_done ? 6 : 5;
    return (packed ? 1 : 0) + (call.upload_done ? 2 : 0);
}

// Start-up errors end the run at once: no exit_cleanup, no log line, and
// what has been created stays on disk.
[[noreturn]] static void fatal_sent(int code, const char *text) {
    send_text(text);
    fatal_exit(code, text);
}

[[noreturn]] static void fatal_sent_node(int code, const char *fmt) {
    char text[96];
    str_format(text, sizeof text, fmt, call.node_char);
    fatal_sent(code, text);
}

// Start-up: the surroundings, the drop file, the driver, the log and the
// setup file.
static void start_environment(int argc, char **argv) {
    dos_set_ctrl_break(false);
    call_state_reset();
    call.arg_count = argc > 0 ? argc - 1 : 0;
    // DOS hands the program its full path; argv[0] may be a bare name found
    // through PATH, so the platform gives the program file's own path.
    static char own_path[4200];
    call.program_path = dos_program_path(own_path, sizeof own_path) == 0 ? own_path
                        : argc > 0 ? argv[0] : "";
    call.sharing_enabled = sharing_available(call.program_path);
    determine_node();
    detect_desqview();
    choose_personality();
    read_drop_file();
    fossil_start(call.current_port);
    show_startup_banner();
    open_system_log();
    read_setup_file();
    // The driver's answer is of no interest: the call only switches the
    // ^C/^K watch on.
    if (call.NoBREAK) fossil_break_check(call.current_port);
    fill_month_names();
    log_setup_problems();
    offer_packet_formats();
    per_node_name(call.archive_base, sizeof call.archive_base, "", "BAT1MAIL");
}

static void open_message_texts() {
    call.msgtxt_file = open_shared_file("MSGTXT.BBS", DOS_READ, "rb");
    if (!call.msgtxt_file) fatal_sent(13, "\r\n**FATAL ERROR 13** - There is no 'MSGTXT.BBS' file!\r\n\n");
    if (!call.NoBuff) ds_setvbuf(call.msgtxt_file, MSGTXT_BUFFER);
    call.msgtoidx_file = open_shared_file("MSGTOIDX.BBS", DOS_RDWR, "r+b");
    if (!call.msgtoidx_file) fatal_sent(17, "\r\n**FATAL ERROR 17** - There is no 'MSGTOIDX.BBS' file!\r\n\n");
}

// The message base and the exit information.
static void open_message_base() {
    open_message_texts();
    for (area_entry &a : call.area_table) a.short_name[0] = a.tag[0] = 0;
    read_exit_info();
    // The unpacked output is only for the sysop at the console.
    if (!(call.user_record_number == 0 && call.caller_baud == 0)) call.SysOpOut[0] = 0;
    call.security_level = uint16_t(leading_int16(call.line11));
    load_area_table();
    read_message_range();
    compute_80_percent_mark();
}

// The caller, his user record and the empty bundle files.
static void identify_caller() {
    load_caller_record();
    if (call.dv_version == 0) draw_status_line();
    read_user_record();
    compute_default_start();
    call.privileged = call.user_record_number == 0;
    call.bat_file = create_bundle_file("BAT1MAIL.VLT", "wb");
    if (!call.bat_file) {
        // The text says error 5; the BBS gets 15.
        fatal_sent_node(15, "\r\nE r r o r  5  -  Unable to open 'BAT%cMAIL.VLT' for output!\r\n\n");
    }
    call.idx_file = create_bundle_file("MAIL1IDX.VLT", "wb");
    if (!call.idx_file) {
        fatal_sent_node(25, "Ouch!  I can't seem to create a MAIL%cIDX.VLT file for use with the Veltrane...\r\n");
    }
}

// The summary is a text file; its failure is told to the sysop only.
static void open_summary() {
    colour(31);
    call.summary_file = create_bundle_file("SUMMARY1.VLT", "wt");
    if (!call.summary_file) {
        char text[64];
        str_format(text, sizeof text, "*** ERROR *** Unable to Open Output File SUMMARY%c.VLT...\r\n\n\r",
                   call.node_char);
        con_stdout(text);
        fatal_exit(66, text);
    }
    copy_bulletin();
}

// After the selection: select_messages has shown its totals line when it
// exported anything; the side files and the packing follow here.
static void finish_bundle() {
    if (call.selected_count != 0) {
        write_area_list();
        write_user_record();     // closes MAIL1IDX.VLT after it
        offline_end_pack();      // the packets' last files
        pack_and_send();
        return;
    }
    offline_end_pack();
    colour(36);
    call.lastread_allowed = 0;
    if (pack_sends_empty()) {
        send_text("\r\nYou didn't read any messages - your packet holds the list of groups only");
        send_text("\r\n");
        pack_and_send();
        return;
    }
    send_text("\r\nYou didn't read any messages - Output deleted");
    send_text("\r\n");
}

// The closing: the last-read pointers and the caller's counters, which
// count a bundle only when it was delivered.
static void close_call() {
    // last_read_step offers the update only while it is allowed and
    // high_message lies above lowest_last_read; either way it closes
    // USERS.BBS, MSGTXT.BBS and LASTREAD.BBS.
    last_read_step();
    // A packet of no messages (a Blue Wave list of groups) is no call with mail.
    if (call.bundle_delivered && call.selected_count != 0) {
        call.caller.read_total += call.selected_count;
        call.caller.out_count++;
        call.caller.last_call = dos_unix_time();
        store_caller_record();
    }
}

// The closing steps of a run, each the function of the layer that owns what
// it closes; the slots give their order.
void register_closing_steps() {
    register_closing_step(CLOSE_PACKET_FEED, offline_stop_feed);
    register_closing_step(CLOSE_MARKS, apply_pending_marks);
    register_closing_step(CLOSE_STREAMS, ds_close_all);
    register_closing_step(CLOSE_LOG, close_system_log);
    register_closing_step(CLOSE_BUNDLE_FILES, delete_bundle_files);
    register_closing_step(CLOSE_PACKET_FILES, offline_remove_packet_files);
    register_closing_step(CLOSE_COLOUR, reset_local_colour);
}

int door_main(int argc, char **argv) {
    register_closing_steps();
    start_environment(argc, argv);
    open_message_base();
    identify_caller();
    greet_caller();
    announce_timestamp();
    open_summary();
    new_files_scan();
    header_scan();              // ends with the security pass and the availability list
    defaults_screen();
    compute_message_limit();
    main_menu();                // returns on Pack; Quit ends the run inside
    pack_preamble();
    choose_pack_kind();
    offline_begin_pack();       // the packets follow the export
    select_messages();
    finish_bundle();
    close_call();
    exit_cleanup();
    send_colour_reset();
    if (call.logoff_requested) fossil_lower_dtr(call.current_port);
    program_exit(call_exit_code());
}

// The header file's 80% mark, taken right after the first and the last
// header have been read (so the file stands at its end).  The scans seek
// straight to it when the start lies at or beyond its message.  Beyond the
// end of a short file the header buffer keeps what it held (zeros when the
// file is empty).
void compute_80_percent_mark() {
    int32_t end = call.msghdr_file ? ds_tell(call.msghdr_file) : 0;
    call.header_count = uint16_t(end > 0 ? end / HEADER_SIZE : 0);
    call.pct80_index = uint16_t(call.header_count / 5 * 4);
    int32_t pos = (int32_t(call.pct80_index) - 1) * HEADER_SIZE;
    call.pct80_pos = pos < 0 ? 0 : pos;
    // Numbers print as the 16-bit values they are.
    con_printf("80%% = %d; pos(80%%) = %ld", int16_t(call.pct80_index), long(call.pct80_pos));
    if (call.msghdr_file && ds_seek(call.msghdr_file, call.pct80_pos, DOS_SEEK_SET) == 0)
        ds_read(call.header, HEADER_SIZE, call.msghdr_file);
    call.pct80_message = get_le16(call.header);
    con_printf("; Mesg[80%%] = %d\n\r", int16_t(call.pct80_message));
}
