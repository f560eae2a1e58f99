// The new-files scan: walks the sysop's FLSEARCH.TWK, reads each eligible
// area's FILES.BBS, looks every listed file up on disk and writes those
// dated on or after the caller's previous call into the summary (and to the
// caller with SHOWFILES).  An area with nothing new gets its latest files.
#include "bundle/bundle.h"
#include "comm/comm.h"
#include "common/call_state.h"
#include "common/stream.h"
#include "common/text.h"
#include "msgbase/exitinfo.h"
#include "msgbase/msgbase.h"
#include "offline/offline.h"
#include "platform/dos.h"
#include <cstring>

namespace {

enum : int {
    TOKEN_MAX = 79,             // longer FLSEARCH.TWK tokens are cut here
    FILES_LINE_MAX = 79,        // FILES.BBS is read in pieces of this many characters
    NAME_COLUMNS = 12,
    DESCRIPTION_COLUMN = 13,    // 0-based: column 14
    LONG_LINE = 61, CUT_AT = 60,
    RING_SLOTS = 5, SLOT_SIZE = 150,
    SUMMARY_WIDE = 78,
    DOT_EVERY = 10,
};

struct since_date { int month, day, year, key; };

// The area being listed: its found files and the ring of the latest five.
struct area_scan {
    char dir[TOKEN_MAX + 1];
    uint16_t found;
    uint16_t new_files;
    char ring[RING_SLOTS][SLOT_SIZE];
};

// Every text of the list goes into the summary and into the packets' copy
// of the list: there as CR LF lines without the summary's stray CRs, and
// without the empty lines it starts with.
void list_write(const char *text) {
    summary_write(text);
    dstream *packets = board_text_sink(BOARD_NEW_FILES);
    if (!packets) return;
    for (const char *c = text; *c; c++) {
        if (*c == '\r' || (*c == '\n' && ds_tell(packets) == 0)) continue;
        if (*c == '\n') ds_putc('\r', packets);
        ds_putc(*c, packets);
    }
}

since_date read_since_date() {
    char d[EI_LAST_CALL_DATE_LEN + 1];
    memcpy(d, call.exitinfo + EI_LAST_CALL_DATE, EI_LAST_CALL_DATE_LEN);
    d[EI_LAST_CALL_DATE_LEN] = 0;
    d[2] = d[5] = '/';
    since_date s;
    s.month = leading_int16(d);
    s.day = leading_int16(d + 3);
    int y = leading_int16(d + 6);
    s.year = y <= 80 ? 2000 + y : y <= 99 ? 1900 + y : y;
    s.key = s.month * 31 + s.day;
    return s;
}

// The next whitespace-separated token, at most TOKEN_MAX characters kept;
// false at the end of the file.
bool read_token(dstream *f, char *out) {
    int c;
    while ((c = ds_getc(f)) >= 0 && (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == 0x1A)) {}
    if (c < 0) return false;
    int n = 0;
    for (; c >= 0 && c != ' ' && c != '\t' && c != '\r' && c != '\n'; c = ds_getc(f))
        if (n < TOKEN_MAX) out[n++] = char(c);
    out[n] = 0;
    return true;
}

// A level is an unsigned decimal number; anything else ends the list, as
// a failed numeric read would.
bool read_level(dstream *f, uint16_t *level) {
    char t[TOKEN_MAX + 1];
    if (!read_token(f, t) || !t[0]) return false;
    uint16_t v = 0;
    for (const char *p = t; *p; p++) {
        if (*p < '0' || *p > '9') return false;
        v = uint16_t(v * 10 + (*p - '0'));
    }
    *level = v;
    return true;
}

dstream *open_for_reading(const char *path, const char *mode) {
    int h = dos_open(path, DOS_READ | share_mode());
    if (h < 0) return nullptr;
    dstream *f = ds_fdopen(h, mode);
    if (!f) dos_close(h);
    return f;
}

// Columns 1-12 as a file name.  A name without a dot whose 9th column is
// blank had its extension in columns 10-12: the 9th becomes the dot and the
// blanks before it close up.  The name ends early at the line's end.
void file_name_of(const char *line, char name[NAME_COLUMNS + 1]) {
    int n = 0;
    while (n < NAME_COLUMNS && line[n] && line[n] != '\n' && line[n] != '\r') {
        name[n] = line[n];
        n++;
    }
    name[n] = 0;
    if (n < 9 || name[8] != ' ' || strchr(name, '.')) return;
    name[8] = '.';
    for (int p = 7; p >= 1; p--)
        if (name[p] == ' ') memmove(name + p, name + p + 1, strlen(name + p));
}

// The on-disk look-up ignores the blank padding of a listed name.
bool find_listed_file(const char *dir, const char *name, dos_find *f) {
    char path[TOKEN_MAX + NAME_COLUMNS + 4];
    str_format(path, sizeof path, "%s\\%s", dir, name);
    size_t n = strlen(path);
    while (n > 0 && path[n - 1] == ' ') path[--n] = 0;
    return dos_findfirst(path, f, DOS_ATTR_NORMAL) == 0;
}

// The description from column 14, cut to fit the 61-character rule and
// always ending with a line feed (the format string has none).
void description_of(char *line, const char **desc) {
    if (strlen(line) > size_t(LONG_LINE)) {
        line[CUT_AT] = '\n';
        line[CUT_AT + 1] = 0;
    }
    size_t n = strlen(line);
    if (n == 0 || line[n - 1] != '\n') {
        line[n] = '\n';
        line[n + 1] = 0;
    }
    *desc = n > size_t(DESCRIPTION_COLUMN) ? line + DESCRIPTION_COLUMN : "\n";
}

bool is_new(const since_date &s, int year, int key) {
    return year > s.year || (year == s.year && key >= s.key);
}

void list_file(area_scan &a, const since_date &s, char *line) {
    char name[NAME_COLUMNS + 1];
    file_name_of(line, name);
    dos_find f;
    if (!find_listed_file(a.dir, name, &f)) return;
    int month = (f.date >> 5) & 0x0F, day = f.date & 0x1F, year = (f.date >> 9) + 1980;
    const char *desc;
    description_of(line, &desc);
    char *slot = a.ring[a.found % RING_SLOTS];
    str_format(slot, SLOT_SIZE, "%-12.12s %6ld %2d-%02d-%02d %s", name, long(f.size), month, day, year % 100, desc);
    a.found++;
    if (!call.SHOWFILES && a.found % DOT_EVERY == 0) send_text(".");
    if (!is_new(s, year, month * 31 + day)) return;
    list_write(slot);
    if (call.SHOWFILES) send_fmt("%s\r", slot);
    a.new_files++;
}

void list_latest_files(const area_scan &a) {
    colour(32);
    if (call.SHOWFILES) send_text("  ***None Found*** Latest Files are:\r\n");
    list_write("      -=> No New Uploads Found <=- Latest Files are:\n\r");
    colour(33);
    int slots = a.found < int(RING_SLOTS) ? int(a.found) : int(RING_SLOTS);
    for (int i = 0; i < slots; i++) {
        char cut[SUMMARY_WIDE + 2];
        str_format(cut, sizeof cut, "%-77.77s\r\n", a.ring[i]);
        list_write(strlen(a.ring[i]) < size_t(SUMMARY_WIDE) ? a.ring[i] : cut);
        if (call.SHOWFILES) send_fmt("%s\r", a.ring[i]);
    }
}

void scan_files_bbs(area_scan &a, const since_date &s) {
    char path[TOKEN_MAX + 12];
    str_format(path, sizeof path, "%s\\FILES.BBS", a.dir);
    dstream *f = open_for_reading(path, "rt");
    if (!f) return;
    // Two bytes of room: the cut and the added line feed.
    char line[FILES_LINE_MAX + 3];
    while (ds_gets(line, FILES_LINE_MAX + 1, f)) {
        if (line[0] == ' ' || strlen(line) <= 3) continue;
        list_file(a, s, line);
    }
    ds_close(f);
    if (a.new_files == 0 && a.found > 0) list_latest_files(a);
    if (!call.SHOWFILES) send_text("\r\n");
}

void scan_area(area_scan &a, const since_date &s, char *name) {
    size_t n = strlen(a.dir);
    if (n > 0 && a.dir[n - 1] == '\\') a.dir[n - 1] = 0;
    colour(34);
    for (char *p = name; *p; p++)
        if (*p == '_') *p = ' ';
    send_text("Searching File Area ");
    colour(31);
    send_fmt("\"%s\"", name);
    if (call.SHOWFILES) send_text("\r\n");
    char title[TOKEN_MAX + 48];
    str_format(title, sizeof title, "\n\r-=> New Uploads in File Area \"%s\":\n\r", name);
    list_write(title);
    colour(33);
    scan_files_bbs(a, s);
}

void announce_search(const since_date &s) {
    colour(35);
    send_fmt("\r\nSearching for New Uploads Since %d/%d/%d in Eligible Download Areas...\r\n", s.month, s.day,
             s.year);
    send_text("           -=> hit");
    if (call.ansi_enabled) {
        send_text(" ");
        colour(30);
        colour(5);
        colour(47);
    }
    send_text(" <F6> ");
    if (call.ansi_enabled) {
        colour(0);
        colour(1);
        colour(35);
        send_text(" ");
    }
    send_text("to view in VLT <=-\r\n\n");
    char title[80];
    str_format(title, sizeof title, "\n\nNew Files Uploaded since you logged on %d/%d/%d\n", s.month, s.day, s.year);
    list_write(title);
}

}  // namespace

void new_files_scan() {
    dstream *list = open_for_reading("FLSEARCH.TWK", "rb");
    if (!list) return;
    since_date s = read_since_date();
    announce_search(s);
    int eligible = 0;
    area_scan a;
    uint16_t level;
    char name[TOKEN_MAX + 1];
    while (read_token(list, a.dir) && read_level(list, &level)) {
        bool have_name = read_token(list, name);
        if (level > call.security_level) continue;
        if (!have_name) name[0] = 0;
        eligible++;
        a.found = a.new_files = 0;
        scan_area(a, s, name);
        if (!have_name) break;
    }
    ds_close(list);
    if (eligible) return;
    colour(35);
    send_text("\nSorry!  No eligible file area sub-directories were found.\n\n\r");
    list_write("Sorry!  No eligible file download sub-directories were found.\n\n");
}
