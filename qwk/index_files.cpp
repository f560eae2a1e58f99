// The NDX indexes: nnn.NDX for every conference with messages in the
// packet and PERSONAL.NDX for the messages to the caller, each a run of
// 5-byte records in packet order.
#include "qwk/qwk.h"
#include "qwk/qwk_layout.h"
#include "common/call_state.h"
#include "common/stream.h"
#include "common/text.h"
#include "msgbase/hudson.h"

// Record numbers are whole numbers below 2^24, so the single holds them
// exactly: the highest bit set gives the exponent, the bits below it the
// mantissa (the leading 1 implied, the sign bit 0).
void put_msbin(uint8_t *out, uint32_t value) {
    out[0] = out[1] = out[2] = out[3] = 0;
    if (value == 0) return;
    int e = 31;
    while (!(value >> e)) e--;
    uint32_t mantissa = e <= 23 ? (value << (23 - e)) : (value >> (e - 23));
    mantissa &= 0x7FFFFF;
    out[0] = uint8_t(mantissa);
    out[1] = uint8_t(mantissa >> 8);
    out[2] = uint8_t(mantissa >> 16);
    out[3] = uint8_t(e + 129);          // IEEE 127 + e, plus 2
}

static void put_record(dstream *f, uint32_t header_record, uint8_t area) {
    uint8_t rec[QWK_NDX_RECORD];
    put_msbin(rec + NDX_RECORD_NUMBER, header_record);
    rec[NDX_CONFERENCE] = area;
    if (ds_write(rec, QWK_NDX_RECORD, f) != QWK_NDX_RECORD) call.bundle_write_failed = 1;
}

static bool to_caller(const uint8_t *header) {
    char to[NAME_TEXT];
    hdr_to_name(header, to);
    return name_equal(to, call.caller_name);
}

void write_index_files(const uint32_t *header_records) {
    bool in_packet[AREA_COUNT] = {};
    bool personal = false;
    for (uint16_t i = 0; i < call.exported_count; i++) {
        if (hdr_area(call.exported[i].header) >= AREA_COUNT) continue;     // never selected
        in_packet[hdr_area(call.exported[i].header)] = true;
        personal = personal || to_caller(call.exported[i].header);
    }
    for (int area = 1; area < AREA_COUNT; area++) {
        if (!in_packet[area]) continue;
        char name[16];
        str_format(name, sizeof name, QWK_INDEX_NAME, area);
        dstream *f = qwk_create(name);
        for (uint16_t i = 0; f && i < call.exported_count; i++)
            if (hdr_area(call.exported[i].header) == area) put_record(f, header_records[i], uint8_t(area));
        qwk_close(f);
    }
    if (!personal) return;
    dstream *f = qwk_create(QWK_PERSONAL_INDEX);
    for (uint16_t i = 0; f && i < call.exported_count; i++)
        if (to_caller(call.exported[i].header))
            put_record(f, header_records[i], hdr_area(call.exported[i].header));
    qwk_close(f);
}
