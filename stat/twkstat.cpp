// twkstat: the sysop's report of TWK_CONF.SYS, one line per registered
// caller.  It reads the file only and takes nothing from the door but the
// record layout, so it uses the C library directly.
#include "config/caller_record.h"
#include <cstdio>

static bool read_record(FILE *f, caller_record *r) {
    uint8_t raw[CALLER_RECORD_SIZE];
    if (fread(raw, 1, sizeof raw, f) != sizeof raw) return false;   // a partial tail is no record
    caller_record_decode(raw, r);
    return true;
}

static void print_caller(const caller_record *r) {
    char name[CR_NAME_LEN + 1];
    caller_name_text(r, name);
    // The point prints signed, as the 16-bit original printed it.
    printf("\n%3d %-22.22s %3d Areas, %3u In %3u Out, %5lu Read, Last=%04x%04x",
           int(int16_t(r->point_number)), name, caller_area_count(r),
           unsigned(r->in_count), unsigned(r->out_count), (unsigned long)r->read_total,
           unsigned(r->last_call >> 16), unsigned(r->last_call & 0xFFFF));
    // A caller who chose another kind of mail packet than the bundle.
    uint8_t kind = caller_packet_kind(r);
    if (kind != PACKET_BUNDLE) printf(", %s", packet_kind_name(kind));
}

int main() {
    FILE *f = fopen(CALLER_FILE, "rb");
    if (!f) return 255;
    // Record 0 is the low sentinel and is never reported.  Reading it also
    // tells a file from what only opens like one: a directory of that name
    // opens on Linux and fails its first read.
    caller_record r;
    bool first = read_record(f, &r);
    if (!first && ferror(f)) {
        fclose(f);
        return 255;
    }
    printf("\nTWK Statistics...\n");
    if (first) {
        while (read_record(f, &r)) {
            if (r.point_number != POINT_UNASSIGNED) print_caller(&r);
        }
    }
    fclose(f);
    return 0;
}
