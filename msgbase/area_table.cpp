// The area table from CONFIG.BBS, AREAS.BBS and LASTREAD.BBS, and the
// FLAG and LEVEL checks of the security pass.  The door never writes
// CONFIG.BBS or AREAS.BBS; LASTREAD.BBS is left open for the last-read step.
#include "msgbase/msgbase.h"
#include "msgbase/hudson.h"
#include "comm/comm.h"
#include "common/call_state.h"
#include "common/program_exit.h"
#include "common/stream.h"
#include "common/text.h"
#include "platform/dos.h"
#include <cstring>

// Fills the area table and then decides which areas the caller may use. load_area_table takes
// names from CONFIG.BBS and tags from AREAS.BBS, derives whichever of the two is absent, and sets
// the last-read pointers from a file or the user record. security_pass runs later, once the
// new-message counts are in the table, and wipes the entries that fail. Both stages work on the
// global call state, and the checks read the CONFIG.BBS image that loading left there.
enum : int { AREAS_LINE_MAX = 254, AREA_TAG_MAX = 50, DERIVED_NAME_MAX = 16 };

// Reads the first CONFIG_BBS_SIZE bytes; a missing or short file leaves zeros.
// Zeros would open every area to every caller (levels 0, no flags), so an
// image that is not whole also keeps the LEVEL check shut for all but the
// sysop, and the log says why.
static void read_config_bbs() {
    memset(call.config_bbs, 0, sizeof call.config_bbs);
    call.config_bbs_whole = 0;
    uint32_t have = 0;
    int h = dos_open("CONFIG.BBS", DOS_READ | share_mode());
    if (h >= 0) {
        // A read may return fewer bytes than asked for, so it repeats until the image is full.
        // Bytes beyond the image are never read and do not count against it.
        while (have < sizeof call.config_bbs) {
            int32_t n = dos_read(h, call.config_bbs + have, uint32_t(sizeof call.config_bbs - have));
            if (n <= 0) break;
            have += uint32_t(n);
        }
        dos_close(h);
    }
    if (have == sizeof call.config_bbs)
        call.config_bbs_whole = 1;
    else
        write_log("TWK **ERROR** CONFIG.BBS missing or short - groups closed to callers");
}

static void take_config_names() {
    for (int n = 1; n <= CFG_AREA_COUNT; n++) {
        const uint8_t *rec = config_area_record(call.config_bbs, n);
        pascal_to_c(rec + AR_NAME, AR_NAME_FIELD, call.area_table[n].short_name,
                    sizeof call.area_table[n].short_name);
    }
}

bool parse_areas_line(const char *line, int *area, char *tag, size_t tag_size) {
    const char *p = line;
    while (*p == ' ' || *p == '\t') p++;
    bool negative = (*p == '-');
    if (*p == '-' || *p == '+') p++;
    if (*p < '0' || *p > '9') return false;
    long number = 0;
    // The value stops growing once it passes the limit, so a long run of digits cannot overflow
    // and is still rejected by the range check below.
    for (; *p >= '0' && *p <= '9'; p++)
        if (number <= CFG_AREA_COUNT) number = number * 10 + (*p - '0');
    if (negative || number < 1 || number > CFG_AREA_COUNT) return false;
    if (*p != ' ' && *p != '\t') return false;
    while (*p == ' ' || *p == '\t') p++;
    size_t len = 0;
    while (p[len] && p[len] != ' ' && p[len] != '\t' && p[len] != '\r' && p[len] != '\n') len++;
    if (len == 0) return false;
    if (len > AREA_TAG_MAX) len = AREA_TAG_MAX;
    if (len > tag_size - 1) len = tag_size - 1;
    memcpy(tag, p, len);
    tag[len] = 0;
    *area = int(number);
    return true;
}

// Every valid AREAS.BBS line in turn; false when the file does not open.
static bool each_areas_line(void (*take)(int area, const char *tag, void *ctx), void *ctx) {
    dstream *f = open_shared_file("AREAS.BBS", DOS_READ, "rt");
    if (!f) return false;
    char line[AREAS_LINE_MAX + 1];
    while (ds_gets(line, sizeof line, f)) {
        int area;
        char tag[AREA_TAG_MAX + 1];
        if (parse_areas_line(line, &area, tag, sizeof tag)) take(area, tag, ctx);
    }
    ds_close(f);
    return true;
}

// A later line for the same area replaces an earlier one.  An area named
// at all is an echo area.
static void read_areas_bbs() {
    each_areas_line([](int area, const char *tag, void *) {
        str_copy(call.area_table[area].tag, sizeof call.area_table[area].tag, tag);
        call.area_table[area].echo = 1;
    }, nullptr);
}

// As AREAS.BBS was at the load: the table's tag alone would not tell (it is
// made from the name, or is the netmail area's, where the file has none).
bool area_is_echo(int area) { return area >= 1 && area <= CFG_AREA_COUNT && call.area_table[area].echo; }

// A name "For Sale" without a tag gives the tag FOR_SALE. The other way round, the tag becomes the
// name unchanged but cut to 16 characters. An entry with both or neither stays as it is.
void derive_area_names(area_entry *e) {
    if (e->tag[0] == 0 && e->short_name[0] != 0) {
        str_copy(e->tag, sizeof e->tag, e->short_name);
        for (char *c = e->tag; *c; c++)
            *c = (*c == ' ') ? '_' : char_upper(*c);
    } else if (e->short_name[0] == 0 && e->tag[0] != 0) {
        size_t room = DERIVED_NAME_MAX + 1;
        str_copy(e->short_name, room < sizeof e->short_name ? room : sizeof e->short_name, e->tag);
    }
}

// The caller's LASTREAD.BBS record; a record beyond the end leaves zeros.
static void read_lastread_bbs() {
    dstream *f = open_shared_file("LASTREAD.BBS", DOS_RDWR, "r+b");
    if (!f) {
        const char text[] = "\r\n**ERROR 9** Unable to Open LASTREAD.BBS\r\n";
        send_to_caller(call.current_port, text);
        fatal_exit(9, text);
    }
    call.lastread_file = f;
    // The zeros also cover a short read: words the file does not supply come out as 0. Records
    // count from 0, so user 2 starts at twice the record size.
    uint8_t rec[LASTREAD_RECORD_SIZE] = {};
    if (ds_seek(f, int32_t(uint32_t(call.user_record_number) * LASTREAD_RECORD_SIZE), DOS_SEEK_SET) == 0)
        ds_read(rec, sizeof rec, f);
    for (int k = 0; k < LASTREAD_WORDS; k++) call.last_read[k] = get_le16(rec + 2 * k);
}

void fill_last_read_from_user() {
    uint16_t pointer = get_le16(call.user_record + UR_LAST_READ);
    for (int k = 0; k < LASTREAD_WORDS; k++) call.last_read[k] = pointer;
}

bool lastread_switch_on() { return call.config_bbs[CFG_LASTREAD_SWITCH] != 0; }

uint16_t netmail_area() { return get_le16(call.config_bbs + CFG_NETMAIL_AREA); }

void load_area_table() {
    read_config_bbs();
    take_config_names();
    for (int n = 0; n < AREA_COUNT; n++) {
        call.area_table[n].tag[0] = 0;
        call.area_table[n].echo = 0;
    }
    read_areas_bbs();
    for (int n = 1; n <= CFG_AREA_COUNT; n++) derive_area_names(&call.area_table[n]);
    if (lastread_switch_on()) read_lastread_bbs();
    else fill_last_read_from_user();
    uint16_t net = netmail_area();
    if (net >= 1 && net <= CFG_AREA_COUNT) {
        str_copy(call.area_table[net].short_name, sizeof call.area_table[net].short_name, NETMAIL_NAME);
        str_copy(call.area_table[net].tag, sizeof call.area_table[net].tag, NETMAIL_NAME);
    }
}

// Both flag fields count: the caller must hold every flag either one names.
bool area_flags_fail(int area) {
    if (area < 1 || area > CFG_AREA_COUNT) return true;
    const uint8_t *rec = config_area_record(call.config_bbs, area);
    const uint8_t *have = call.user_record + UR_FLAGS;
    for (int s = 0; s < FLAG_SETS; s++) {
        // With required 0x05 and held 0x04, 0x05 & ~0x04 leaves 0x01, so the area fails.
        // call.privileged is not consulted here: a privileged caller can still lose an area by its
        // flags.
        uint8_t required = uint8_t(rec[AR_FLAGS1 + s] | rec[AR_FLAGS2 + s]);
        if (required & uint8_t(~have[s])) return true;
    }
    return false;
}

bool area_level_passes(int area) {
    // Stands before the check of the CONFIG.BBS image, so a missing file does not shut out a
    // privileged caller. Others must reach both levels, not just one.
    if (call.privileged) return true;
    if (area < 1 || area > CFG_AREA_COUNT || !call.config_bbs_whole) return false;
    const uint8_t *rec = config_area_record(call.config_bbs, area);
    return call.security_level >= get_le16(rec + AR_LEVEL1) &&
           call.security_level >= get_le16(rec + AR_LEVEL2);
}

static void take_area_away(int n, const char *fails_text) {
    area_entry &e = call.area_table[n];
    // The caller is told only about areas in the default group. Clearing the mark keeps a second
    // pass from repeating the message.
    if (e.default_group) {
        send_fmt(fails_text, n);
        e.default_group = 0;
    }
    e.short_name[0] = 0;
    e.tag[0] = 0;
    e.new_count = 0;
    e.accessible = 0;
}

// Flags are tested first, so an area that fails both checks is reported once, as a FLAG failure.
// The total restarts at 0, but wiped names and counts do not come back when the pass is repeated;
// the table has to be loaded again.
void security_pass() {
    call.available_count = 0;
    for (int n = 1; n <= CFG_AREA_COUNT; n++) {
        if (area_flags_fail(n)) {
            take_area_away(n, "\r\nFLAG Fails Security Check: You no longer have access to group %d...");
        } else if (area_level_passes(n)) {
            call.available_count = uint16_t(call.available_count + call.area_table[n].new_count);
            call.area_table[n].accessible = 1;
        } else {
            take_area_away(n, "\r\nLEVEL Fails Security Check: You no longer have access to group %d...");
        }
    }
}
