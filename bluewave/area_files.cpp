// ID.INF and ID.MIX: the board, the caller and every area the packet lists
// (each with its echo tag, title and flags: scanned, echo, netmail, whether
// he may post there and whether privately), and for every area scanned its
// counts and where its headers start in ID.FTI, in the same order.  An
// area is scanned when it is one of the groups this pack reads or holds a
// message of the pack.  A scanned area that is none of his groups gives him
// only his own mail, and says so: a reader that hands back his areas must
// not take it for one he reads whole.  A reader refuses a packet whose
// .MIX is empty, so with none scanned the first listed area is scanned, as
// one of his own mail only; every other area stays one he may subscribe.
#include "bluewave/bluewave.h"
#include "bluewave/bluewave_layout.h"
#include "offline/offline.h"
#include "offline/reply.h"
#include "common/bytes.h"
#include "common/call_state.h"
#include "common/stream.h"
#include "common/text.h"
#include "msgbase/hudson.h"
#include "msgbase/msgbase.h"
#include <cstring>

namespace {

// One of the groups this pack reads: all its new mail comes.
bool read_whole(int area) { return offline_area_listed(area) && call.area_table[area].accessible; }

bool scanned(int area) { return read_whole(area) || (offline_area_listed(area) && offline_area_count(area) != 0); }

// The area scanned when no other is (0: some area is).
int stand_in_area() {
    int first = 0;
    for (int a = 1; a < AREA_COUNT; a++) {
        if (scanned(a)) return 0;
        if (!first && offline_area_listed(a)) first = a;
    }
    return first;
}

// What the reply import will take there, as his reader is to know it: the
// netmail area's mail is all private.
uint16_t area_flags(int area, bool scan) {
    area_rules a = offline_area_rules(area);
    uint16_t flags = scan ? IAF_SCANNING : 0;
    if (scan && !read_whole(area)) flags |= IAF_PERSONAL_ONLY;
    if (a.netmail) flags |= IAF_ECHO | IAF_NETMAIL | IAF_NO_PUBLIC;
    else if (a.echo) flags |= IAF_ECHO;
    if (a.writable) flags |= IAF_POST;
    if (!a.private_allowed) flags |= IAF_NO_PRIVATE;
    return flags;
}

void put_areanum(uint8_t *rec, int at, int area) {
    char number[8];
    str_format(number, sizeof number, "%d", area);
    bw_put_text(rec, at, IA_AREANUM_FIELD, number);
}

void put_header(uint8_t *h, const char *const *reader_files, int reader_file_count, bool new_files) {
    const uint8_t *c = call.config_bbs;
    char sysop[INF_SYSOP_FIELD];
    memset(h, 0, INF_HEADER_SIZE);
    h[INF_VER] = INF_LEVEL;
    for (int i = 0; i < reader_file_count && i < INF_READER_FILE_COUNT; i++)
        bw_put_text(h, INF_READER_FILES + i * INF_READER_FILE, INF_READER_FILE, reader_files[i]);
    bw_put_text(h, INF_LOGIN_NAME, INF_LOGIN_NAME_FIELD, call.caller_name);
    put_le16(h + INF_ZONE, get_le16(c + CFG_ZONE));
    put_le16(h + INF_NET, get_le16(c + CFG_NET));
    put_le16(h + INF_NODE, get_le16(c + CFG_NODE));
    str_format(sysop, sizeof sysop, "%s %s", call.sysop_first, call.sysop_last);
    bw_put_text(h, INF_SYSOP, INF_SYSOP_FIELD, sysop);
    put_le16(h + INF_CTRL_FLAGS, INF_NO_FREQ);       // area changes are taken (ID.OLC), file requests not
    bw_put_text(h, INF_SYSTEM_NAME, INF_SYSTEM_NAME_FIELD, call.bbs_name);
    put_le16(h + INF_HEADER_LEN, INF_HEADER_SIZE);
    put_le16(h + INF_AREA_INFO_LEN, INF_AREA_SIZE);
    put_le16(h + INF_MIX_STRUCT_LEN, MIX_SIZE);
    put_le16(h + INF_FTI_STRUCT_LEN, FTI_SIZE);
    h[INF_USES_UPL] = 1;
    h[INF_FROM_TO_LEN] = NAME_TEXT - 1;
    h[INF_SUBJECT_LEN] = FTI_SUBJECT_FIELD - 1;
    bw_put_text(h, INF_PACKET_ID, INF_PACKET_ID_FIELD, call.qwk_id);
    if (new_files) h[INF_FILE_LIST_TYPE] = INF_FILE_LIST_TEXT;
}

void put_area(uint8_t *rec, int area, bool scan) {
    char tag[ECHOTAG_MAX + 1], title[IA_TITLE_FIELD];
    memset(rec, 0, INF_AREA_SIZE);
    put_areanum(rec, IA_AREANUM, area);
    bw_area_tag(area, tag);
    bw_put_text(rec, IA_ECHOTAG, IA_ECHOTAG_FIELD, tag);
    offline_area_name(area, title, sizeof title);
    bw_put_text(rec, IA_TITLE, IA_TITLE_FIELD, title);
    put_le16(rec + IA_FLAGS, area_flags(area, scan));
}

void put_mix(uint8_t *rec, int area) {
    memset(rec, 0, MIX_SIZE);
    put_areanum(rec, MIX_AREANUM, area);
    put_le16(rec + MIX_TOTAL, offline_area_count(area));
    put_le16(rec + MIX_PERSONAL, offline_area_to_caller(area));
    put_le32(rec + MIX_FTI_AT, fti_area_start(area));
}

void put_record(dstream *f, const uint8_t *rec, uint32_t size) {
    if (ds_write(rec, size, f) != size) call.bundle_write_failed = 1;
}

}  // namespace

void bw_area_tag(int area, char out[ECHOTAG_MAX + 1]) {
    const char *tag = area >= 1 && area < AREA_COUNT ? call.area_table[area].tag : "";
    if (!tag[0]) {
        str_format(out, ECHOTAG_MAX + 1, "GROUP%d", area);
        return;
    }
    if (strlen(tag) <= size_t(ECHOTAG_MAX)) {
        str_copy(out, ECHOTAG_MAX + 1, tag);
        return;
    }
    char number[8];
    int n = str_format(number, sizeof number, "~%d", area);
    str_copy(out, size_t(ECHOTAG_MAX - n + 1), tag);
    str_append(out, ECHOTAG_MAX + 1, number);
}

void write_area_files(const char *const *reader_files, int reader_file_count, bool new_files) {
    int stand_in = stand_in_area();
    dstream *inf = bw_create(BW_INF_EXT), *mix = bw_create(BW_MIX_EXT);
    if (inf && mix) {
        uint8_t header[INF_HEADER_SIZE];
        put_header(header, reader_files, reader_file_count, new_files);
        put_record(inf, header, sizeof header);
        for (int a = 1; a < AREA_COUNT; a++) {
            if (!offline_area_listed(a)) continue;
            bool scan = a == stand_in || scanned(a);
            uint8_t rec[INF_AREA_SIZE];
            put_area(rec, a, scan);
            put_record(inf, rec, INF_AREA_SIZE);
            if (!scan) continue;
            put_mix(rec, a);
            put_record(mix, rec, MIX_SIZE);
        }
    }
    bw_close(inf);
    bw_close(mix);
}
