// The call state: everything one run of the door knows about its call, in
// one record that lives for the whole run.  Every subsystem reads and writes
// it directly; no value survives a run except through files.
//
// Widths follow the 16-bit program the door was: message numbers and counts
// are uint16_t and wrap as such, flags are 16-bit words used as booleans.
#pragma once
#include <cstdint>
#include "common/stream.h"
#include "common/caller.h"

enum : uint16_t { LOCAL_PORT = 255 };           // current_port of a local call
enum : int { AREA_COUNT = 201 };                // area_table entries, area numbers 0 to 200
enum : int { HEADER_SIZE = 187 };               // one MSGHDR.BBS record
enum : int { MARK_WINDOW_MAX = 350 };           // headers in one read of MSGHDR.BBS (65,450 bytes)
enum : int { EXITINFO_SIZE = 453, USER_RECORD_SIZE = 158 };
enum : int { CONFIG_BBS_SIZE = 9711 };          // CONFIG.BBS up to the end of the area records

enum personality_t : uint8_t { PERSONALITY_TWK = 0, PERSONALITY_BRL = 1 };

struct area_entry {
    char short_name[18];        // at most 17 characters; empty: no such area (or taken away)
    char tag[51];               // echo tag, at most 50 characters
    uint8_t echo;               // flag: AREAS.BBS names it (its mail goes out to the network)
    uint16_t new_count;         // new messages for the caller (header scan)
    uint16_t accessible;        // flag: the caller may read it (security pass, dialog, preamble)
    uint16_t default_group;     // flag: one of the caller's default groups
};

struct export_feed;
struct packet_writer;
enum : int { PACKET_WRITERS_MAX = 4 };          // packet formats one call can offer

struct call_state {
    // --- door entry and call flow ---------------------------------------
    uint8_t personality;        // PERSONALITY_TWK or PERSONALITY_BRL
    int arg_count;              // command-line arguments after the program name
    const char *program_path;   // argv[0], handed to sharing_available
    uint8_t read_stamp[17];     // length 15, "* Read by VLT *", NUL: stamps MSGTOIDX.BBS records
    char archive_base[300];     // "BAT1MAIL" with node_char; OutPath in front once packing starts
    uint16_t header_count;      // MSGHDR.BBS length / 187
    uint16_t pct80_index;       // (header_count / 5) * 4
    int32_t pct80_pos;          // byte position of the header at the 80% index, >= 0
    uint16_t pct80_message;     // number of that header
    uint16_t lastread_allowed;  // flag: the closing last-read update may run
    uint16_t auto_pack;         // flag: Y or L at the defaults prompt; cleared by download retry
    uint16_t logoff_requested;  // flag: L at the defaults prompt
    uint16_t start_prompt_skipped; // flag: take the default start message without asking (also new-mail-only)

    // --- drop file and door environment ---------------------------------
    char node_char;             // '1' unless TCNODE (with file sharing)
    char bbs_name[256];         // drop-file line 1, cut at CR/LF (the QWK packet names the board; reply origin lines)
    char sysop_first[256];      // drop-file line 2, cut at CR/LF
    char sysop_last[256];       // drop-file line 3, cut at CR/LF
    uint16_t current_port;      // FOSSIL port, 0 = COM1; LOCAL_PORT for a local call
    uint16_t caller_baud;       // bit/s, unsigned; 0 = local call
    uint16_t ansi_enabled;      // flag: caller's terminal takes ANSI colour
    char first_name[256];       // drop-file line 7, cut at CR/LF
    char last_name[256];        // drop-file line 8, cut at CR/LF
    char caller_name[36];       // "first last", at most 35 characters, as typed
    char line11[256];           // drop-file line 11 raw (cut at LF): security level
    char line12[256];           // drop-file line 12 raw: minutes left
    uint16_t security_level;    // leading number of line11, taken after EXITINFO.BBS
    uint16_t user_record_number;// EXITINFO.BBS offset 445; 0 is the sysop
    uint16_t privileged;        // flag: user_record_number == 0
    uint8_t exitinfo[EXITINFO_SIZE];      // first 453 bytes of EXITINFO.BBS (unread bytes 0)
    uint8_t user_record[USER_RECORD_SIZE];// the caller's USERS.BBS record
    dstream *exitinfo_file;     // EXITINFO.BBS / EXITINFn.BBS, read/write, open until exit_cleanup
    dstream *users_file;        // USERS.BBS, read/write, closed after the last-read step

    // --- FOSSIL port layer ------------------------------------------------
    uint16_t driver_started;    // flag: fossil_start succeeded once (chooses the 86 text)
    uint8_t fossil_info[19];    // function 1Bh structure
    char fossil_id[80];         // identification string, at most 79 characters

    // --- caller output ----------------------------------------------------
    int16_t saved_col, saved_row;   // cursor last read from the console library
    uint8_t carrier_loss_held;  // flag: a lost carrier silences the caller's texts, ends the call only when let go
    uint8_t carrier_lost_held;  // carrier_lost_exit's reason (1, 2) of a loss while held; 0 none

    // --- caller input -----------------------------------------------------
    uint8_t last_key;           // last key of read_key_upper, upper-cased
    uint16_t busy_counter;      // shared scratch counter of the idle warning's pauses

    // --- system log -------------------------------------------------------
    int log_handle;             // SYSTEM.LOG, append, -1 when not open
    char month_names[13][4];    // "?!?", "Jan" ... "Dec"; filled after the setup file

    // --- environment tests ------------------------------------------------
    uint16_t sharing_enabled;   // flag: DOS file sharing works
    uint16_t dv_version;        // DESQview version (major << 8 | minor), 0 when absent
    char dv_version_text[8];    // "%d.%d" of dv_version, empty when absent

    // --- setup file (keyword spelling kept) -------------------------------
    uint16_t NoBuff;            // flag: keep the library's default stream buffers
    uint16_t NoBREAK;           // flag: ask the driver to watch ^C/^K once
    uint16_t DEFER;             // flag: remote downloads are left for later
    uint16_t NoBeep;            // flag: BEL not copied to the local screen
    uint16_t SHOWFILES;         // flag: new-files scan shows files to the caller
    char BBSID[13];             // file added to every archive, at most 12 characters
    uint16_t Point;             // fixed point number for new callers (with auto_points off)
    uint16_t auto_points;       // flag: new callers get the next free point number
    char SysOpOut[256];         // unpacked-output directory, ends in '\' when set
    int16_t Limit;              // most messages per bundle (read signed, compared unsigned)
    char OutPath[256];          // archive directory
    uint16_t LockBaud;          // non-zero: DSZ always gets "both"
    char qwk_id[9];             // QWK packet id, 1 to 8 characters, upper case; empty: no QWK packet
    uint16_t BlueWave;          // flag: Blue Wave packets offered (with a QWK id of 2 to 8 characters)
    uint16_t Netmail;           // flag: netmail from a reply packet is posted

    // --- per-caller file --------------------------------------------------
    caller_record caller;       // the current caller's TWK_CONF.SYS record
    int32_t record_pos;         // byte position in TWK_CONF.SYS; -1 not found, -2 file not opened,
                                // -3 (RECORD_KEPT) another node's record of him is kept
    int16_t record_count;       // records in the file at lookup time

    // --- area selection dialog --------------------------------------------
    uint16_t dialog_first_run;  // flag: the dialog has not yet taken its snapshot
    uint16_t area_snapshot[AREA_COUNT];  // accessible flags at the first run

    // --- area table and security ------------------------------------------
    area_entry area_table[AREA_COUNT];
    uint16_t last_read[200];    // last-read pointer of area n at word n - 1
    uint8_t config_bbs[CONFIG_BBS_SIZE];  // CONFIG.BBS image (zeros when missing)
    uint8_t config_bbs_whole;   // flag: the whole image was read; without it no area's
                                // levels are known and only the sysop passes the LEVEL check
    uint16_t available_count;   // new messages in areas the caller may read
    dstream *lastread_file;     // LASTREAD.BBS when the last-read switch is set

    // --- header scan and selection ----------------------------------------
    dstream *msghdr_file;       // MSGHDR.BBS, read/write; open until exit_cleanup (the marks come last)
    dstream *msgtxt_file;       // MSGTXT.BBS, read only; closed in the closing steps
    dstream *msgtoidx_file;     // MSGTOIDX.BBS, read/write; open until exit_cleanup
    uint8_t header[HEADER_SIZE];// the header most recently read
    uint16_t low_message;       // first header's number
    uint16_t high_message;      // last header's number; lowered when the limit cuts the selection
    uint16_t lowest_last_read;  // lowest pointer the default start is based on
    uint16_t start_message;     // where the scan and the selection begin
    uint16_t scan_start;        // start_message as it stood when the header scan ran
    int32_t scan_start_pos;     // file position just after the first header not below scan_start
    uint16_t start_changed;     // flag: the caller typed another start
    uint16_t total_new;         // new messages in all areas
    uint16_t message_limit;     // most messages this bundle may hold
    uint16_t scanned_count;     // headers examined by the selection
    uint16_t selected_count;    // messages exported
    uint16_t to_you_count;      // exported messages addressed to the caller
    uint16_t fast_listing;      // flag: list each exported message on its own line
    const export_feed *feed;    // where the export hands each message on as it goes; null: nowhere
    // The received marks of the exported messages wait in TWKMARK1.TMP
    // until the bundle is delivered (msgbase/marks.cpp, msgbase/mark_file.h).
    dstream *marks_file;        // TWKMARK1.TMP, read/write; closed once the marks are settled
    uint16_t bundle_delivered;  // flag: the bundle reached the caller, or stays for him (local
                                // call, DEFER, Saved, SysOpOut): its marks and counters count

    // --- offline layer: the packet formats ---------------------------------
    const packet_writer *packet_writers[PACKET_WRITERS_MAX];    // offered this call, in order
    uint16_t packet_writer_count;
    const packet_writer *pack_writers[PACKET_WRITERS_MAX];      // of those, the ones this pack feeds
    uint16_t pack_writer_count;
    uint16_t packed_count;      // messages the writers were fed in this pack
    uint16_t packed_in_area[AREA_COUNT];    // of those, per area (areas 1..200)
    uint16_t packed_to_caller[AREA_COUNT];  // of those, addressed to the caller
    uint8_t pack_kind;          // PACKET_ kind of this call's pack: the caller's, when the board offers it
    dstream *board_texts[2];    // the bulletin and the new-files list kept for the packets (TWKTMPn), or null

    // --- bundle files -----------------------------------------------------
    dstream *bat_file;          // BAT1MAIL.VLT, binary; closed after the selection
    dstream *idx_file;          // MAIL1IDX.VLT, binary; closed after the user record
    dstream *summary_file;      // SUMMARY1.VLT, text; closed after the selection
    uint16_t bundle_write_failed;  // flag: a write to a bundle or side file failed

    // --- reply upload -----------------------------------------------------
    uint16_t upload_done;       // flag: a reply bundle was received
    char upload_name[13];       // file name for protocols that need one
};

extern call_state call;

// Gives the call state its start values (step 1 of the call sequence).
void call_state_reset();
