// The host-BBS writer: plain records describing a BBS directory (the Hudson
// message base, the user file, CONFIG.BBS, the drop files, the sysop's files
// and the file areas) and write_bbs, which lays it all down in a directory.
// A reader side decodes what the door writes back, for tests.  The
// description text that mkbbs reads is parsed by bbs_parse_description.
//
// Layouts come from tools/bbs_layout.h, never from the door's headers.
#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

// A message area: its CONFIG.BBS record and, when `tag` is not empty, its
// AREAS.BBS line.
struct bbs_area {
    int number = 1;                 // 1..200
    std::string name;               // CONFIG.BBS name, at most 20 characters (empty: no name)
    std::string tag;                // AREAS.BBS tag (empty: no line)
    std::string areas_line;         // raw AREAS.BBS line instead of "number tag"
    uint16_t level1 = 0, level2 = 0;
    std::array<uint8_t, 4> flags1{}, flags2{};
};

// One message: its header, its to-name index record and its text blocks.
struct bbs_message {
    uint16_t number = 0;            // 0: one above the previous message
    int area = 1;                   // written as one byte; 0 and >200 allowed for bad-input tests
    std::string from = "Sysop", to = "All", subject = "Hello";
    std::string date = "01-01-90";  // MM-DD-YY
    std::string time = "12:00";     // HH:MM
    bool deleted = false, is_private = false, received = false;
    uint16_t reply_to = 0;
    uint16_t times_read = 0;
    std::string text;               // raw bytes: CR ends a line, 8Dh soft end, 01h control lines
    int16_t net = 0, node = 0;      // originating address
    uint8_t zone = 0;
    // Bad-input knobs: -1 keeps the value the writer computes.
    int first_block = -1, block_count = -1;
    int to_length_byte = -1;        // length byte of the header's to-name
    std::optional<std::string> index_name;  // MSGTOIDX.BBS name other than `to`
};

// A USERS.BBS record (and its LASTREAD.BBS record).
struct bbs_user {
    std::string name;
    std::array<uint8_t, 4> flags{};
    uint16_t highest_read = 0;
    std::string last_call = "01-01-90";             // MM-DD-YY
    std::array<uint16_t, 200> last_read{};          // area n at index n - 1
};

// The caller of this run: the drop file and the exit information.
struct bbs_caller {
    std::string first = "JOHN", last = "SMITH", city = "Springfield";
    int port = 1;                   // COMn of line 4
    uint16_t baud = 9600;           // 0: local call
    bool ansi = true;
    uint16_t level = 100;
    int minutes = 60;
    uint16_t user_record = 1;       // EXITINFO.BBS offset 445
    std::string previous_call = "01-01-90";         // EXITINFO.BBS offset 352
    uint16_t exit_last_read = 0;    // EXITINFO.BBS offset 447 before the call
};

// How DORINFOn.DEF is written, for the malformed variants.
struct bbs_dorinfo {
    bool present = true;
    int lines = 12;                 // lines written (the door reads 12; Linux BBSes often add a 13th)
    bool final_crlf = true;         // the last line ends with CR LF
    std::map<int, std::string> line_text;   // line number -> text replacing the computed one
};

// A file of a file area: listed in FILES.BBS and/or present on disk.
struct bbs_file {
    std::string name;               // 8.3 name on disk
    std::string listed_name;        // columns 1-12 of FILES.BBS (empty: name padded)
    std::string description = "An uploaded file";
    std::string date = "01-01-90";  // MM-DD-YY, the file's modification date
    uint32_t size = 100;
    bool listed = true, on_disk = true;
};

// An FLSEARCH.TWK entry with its directory, FILES.BBS and files.
struct bbs_file_area {
    std::string directory;          // as written in FLSEARCH.TWK, relative to the BBS directory
    uint16_t level = 0;
    std::string name = "Uploads";   // "_" for blanks
    bool has_files_bbs = true;
    std::vector<std::string> raw_lines;     // extra FILES.BBS lines, written first
    std::vector<bbs_file> files;
};

// A TWK_CONF.SYS record, as the door would have stored it.
struct bbs_conf_record {
    std::string name;               // upper-cased when written
    uint32_t last_call = 0, read_total = 0;
    bool saved_defaults = true;     // the saved-default marker
    std::set<int> areas;            // default areas 0..199
    int packer = 0;                 // 0 none, 1 PKARC, 2 PKZIP, 3 LHARC
    int protocol = 0;               // 0 ask, 1 X, 2 Y, 3 Z
    int kind = 0;                   // packet kind: 0 bundle, 1 QWK alone, 2 Blue Wave alone
    uint16_t out_count = 0, in_count = 0;
    uint16_t point = 0xFFFF;
};

struct bbs_description {
    std::string bbs_name = "Test BBS";
    std::string sysop_first = "Sysop", sysop_last = "Person";
    char node = '1';                // per-node names: DORINFOn.DEF, EXITINFn.BBS
    uint16_t zone = 1, net = 100, node_number = 1;  // CONFIG.BBS system address
    uint16_t netmail_area = 0;
    bool lastread_switch = true;    // CONFIG.BBS offset 805
    size_t config_size = 0;         // 0: the full image; fewer bytes cut it short
    std::vector<bbs_area> areas;
    std::vector<bbs_message> messages;
    size_t msghdr_cut = 0;          // bytes cut off the end of MSGHDR.BBS
    int toidx_records = -1;         // -1: one per header; otherwise this many
    std::vector<bbs_user> users;    // USERS.BBS and LASTREAD.BBS, record 0 first
    int lastread_records = -1;      // -1: one per user
    bbs_caller caller;
    bbs_dorinfo dorinfo;
    size_t exitinfo_size = 0;       // 0: full size; a short file for the short-read case
    std::optional<std::string> system_log = std::string();  // contents; nullopt: no file
    std::optional<std::vector<std::string>> setup_lines;    // TWKSETUP.CFG lines (CR LF)
    std::optional<std::string> kestral;     // KESTRAL.BBS
    std::optional<std::string> xorigin;     // XORIGIN.VLT
    bool zip_only = false, arc_only = false;
    std::string ra_file;            // name of a *.RA file (BRL personality), empty: none
    std::optional<std::vector<bbs_conf_record>> conf;       // TWK_CONF.SYS
    std::vector<bbs_file_area> file_areas;  // FLSEARCH.TWK when not empty
    bool flsearch = true;           // write FLSEARCH.TWK when there are file areas
    std::vector<std::pair<std::string, std::string>> extra_files;   // name, bytes
    std::set<std::string> omit;     // BBS file names not to write (e.g. "LASTREAD.BBS")
};

/* bbs_writer.cpp */
// Writes every file of the description into dir (which must exist).  On
// failure returns false with the reason in *error.
bool write_bbs(const bbs_description &d, const std::string &dir, std::string *error = nullptr);
// Another caller for a BBS that is already written: only the drop file and
// the exit information of d's caller are rewritten; the base, the user file
// and what the door wrote stay.  The exit information copies the caller's
// record from dir's USERS.BBS as it stands now.  When `name_from_users`,
// the caller's name is that record's name too (first word, then the rest).
// Fails when USERS.BBS has no such record.
bool write_bbs_caller(bbs_description &d, const std::string &dir, bool name_from_users,
                      std::string *error = nullptr);
// The caller's name as the door forms it: first, one blank, last.
std::string bbs_caller_name(const bbs_description &d);
std::string bbs_dorinfo_name(char node);
std::string bbs_exitinfo_name(char node);

/* bbs_writer_base.cpp */
// The Hudson base's five files, as byte strings (numbers filled in first
// by bbs_number_messages).  MSGIDX.BBS and MSGINFO.BBS describe the headers
// as written (a cut MSGHDR.BBS leaves them describing the whole list).
void bbs_number_messages(std::vector<bbs_message> &messages);
struct bbs_base_bytes { std::string headers, texts, index, msgidx, info; };
bool bbs_encode_base(const bbs_description &d, bbs_base_bytes *out, std::string *error);
std::string bbs_encode_header(const bbs_message &m, uint16_t first_block, uint16_t block_count);

/* bbs_writer_config.cpp */
std::string bbs_encode_config(const bbs_description &d);
std::string bbs_encode_areas_bbs(const bbs_description &d);
std::string bbs_encode_user(const bbs_user &u);
std::string bbs_encode_users(const bbs_description &d);
std::string bbs_encode_lastread(const bbs_description &d);

/* bbs_writer_call.cpp */
std::string bbs_encode_dorinfo(const bbs_description &d);
// The exit information around the caller's user record: the description's
// record, or the bytes given (a record as USERS.BBS holds it); either way
// with the caller's previous-call date.
std::string bbs_encode_exitinfo(const bbs_description &d, const std::string *user_record = nullptr);
std::string bbs_encode_conf(const std::vector<bbs_conf_record> &records);
std::string bbs_crlf_lines(const std::vector<std::string> &lines);

/* bbs_writer_files.cpp */
// FLSEARCH.TWK, each area's FILES.BBS and its files, dated by utime.
bool bbs_write_file_areas(const bbs_description &d, const std::string &dir, std::string *error);

/* bbs_generate.cpp */
// Appends `count` seeded pseudo-random messages spread over the areas
// first..last; `to_caller` of them are addressed to to_name.
struct bbs_generate_options {
    int count = 100;
    int first_area = 1, last_area = 1;
    int to_caller = 0;
    std::string to_name = "JOHN SMITH";
    uint32_t seed = 1;
    int min_text = 200, max_text = 600;     // text bytes per message
    int private_percent = 0, deleted_percent = 0;
    std::string first_date = "01-01-90";
};
void bbs_generate_messages(bbs_description &d, const bbs_generate_options &o);

/* bbs_reader.cpp */
// What the door left in the base, decoded field by field.
struct bbs_header {
    uint16_t number, reply_to, times_read, first_block, block_count;
    int16_t net, node;
    uint8_t zone, attr, area;
    std::string time, date, to, from, subject;
};
bool bbs_read_file(const std::string &path, std::string *bytes);
bbs_header bbs_decode_header(const uint8_t *p);
std::vector<bbs_header> bbs_read_headers(const std::string &dir);
// The text of a header's blocks, concatenated (used bytes only).
std::string bbs_read_text(const std::string &dir, const bbs_header &h);
// MSGTOIDX.BBS records: the raw 36 bytes each.
std::vector<std::string> bbs_read_index(const std::string &dir);
std::string bbs_index_name(const std::string &record);
// Everything that makes the five base files disagree: torn files, index
// records that do not match their headers (a to-name index record may carry
// the offline reader's stamp), headers pointing past MSGTXT.BBS, numbers
// not rising, MSGINFO.BBS not counting the active headers.  Empty: consistent.
std::vector<std::string> bbs_base_faults(const std::string &dir);
std::array<uint16_t, 200> bbs_read_lastread(const std::string &dir, int user_record);
uint16_t bbs_read_user_highest(const std::string &dir, int user_record);
// One USERS.BBS record, raw (false when the file is shorter), and its name.
bool bbs_read_user_record(const std::string &dir, int user_record, std::string *record);
std::string bbs_user_record_name(const std::string &record);
struct bbs_exit_words { uint16_t highest_read, last_read; };   // offsets 371 and 447
bbs_exit_words bbs_read_exit_words(const std::string &dir, char node = '1');

/* bbs_temp_dir.cpp */
// A fresh directory under $TMPDIR or /tmp ("" on failure), and its removal
// with all it holds (kept when TWK_KEEP_FIXTURES is set, for a post-mortem).
std::string bbs_make_temp_dir(const std::string &prefix);
void bbs_remove_dir(const std::string &dir);

/* bbs_description.cpp */
// Parses mkbbs's description text into d (see scripts/sample-bbs.txt).
bool bbs_parse_description(const std::string &text, bbs_description *d, std::string *error);
// One statement of that language applied to d (mkbbs's command-line keys).
bool bbs_parse_statement(const std::string &line, bbs_description *d, std::string *error);
