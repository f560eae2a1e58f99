// TWK_CONF.SYS: the door's file of callers, shared with twkstat.
//
// A flat file of 76-byte records, no header, little-endian:
//   record 0       76 bytes of 0x00 (low sentinel)
//   records 1..n   callers, ascending by upper-cased name
//   last record    76 bytes of 0xFF (high sentinel, point 0xFFFF)
//
// area_flags (13 words at offset 44; bit 0 is the least significant):
//   word 0 bits 0-3    saved-default marker (all four set when saved; any set counts)
//   area k, 0..199     bit (k + 4) % 16 of word (k + 4) / 16
//   word 12 bits 12-13 packer_code: 0 none, 1 PKARC, 2 PKZIP, 3 LHARC
//   word 12 bits 14-15 protocol_code: 0 choose later, 1 X-, 2 Y-, 3 Z-modem
// Area 200 has no bit.
// The byte after the name (it ends a 35-character name for a reader that
// takes the name as text) holds the caller's packet kind: 0, the bundle, in
// every record of a caller who never chose another.  The door and twkstat
// take the name by its 35-byte field, never up to a NUL.
//
// This header (with the in-memory record of common/caller.h) is all twkstat
// takes from the door.
#pragma once
#include <cstdint>
#include <cstring>
#include "common/bytes.h"
#include "common/caller.h"

enum : int {
    CALLER_RECORD_SIZE = 76,
    CR_NAME = 0, CR_NAME_LEN = CALLER_NAME_LEN,
    CR_PACKET_KIND = 35,        // PACKET_ value (common/caller.h)
    CR_LAST_CALL = 36,
    CR_READ_TOTAL = 40,
    CR_AREA_FLAGS = 44, CR_AREA_WORDS = CALLER_AREA_WORDS,
    CR_OUT_COUNT = 70,
    CR_IN_COUNT = 72,
    CR_POINT_NUMBER = 74,
};
static_assert(CR_POINT_NUMBER + 2 == CALLER_RECORD_SIZE, "caller_record is 76 bytes");
static_assert(CR_NAME + CR_NAME_LEN == CR_PACKET_KIND && CR_AREA_FLAGS + 2 * CR_AREA_WORDS == CR_OUT_COUNT,
              "the name and the area words fill their fields");

enum : uint16_t {
    SAVED_DEFAULT_MARKER = 0x000F,          // word 0 bits 0-3
    PACKER_BITS = 0x3000, PACKER_SHIFT = 12,     // word 12
    PROTOCOL_BITS = 0xC000, PROTOCOL_SHIFT = 14, // word 12
    AREA_BITS_WORD12 = 0x0FFF,
};
enum : int { SAVED_AREAS = 200 };           // areas 0..199 have a bit
enum : int { CALLER_MAX_RECORDS = 32767 };  // positions are 16-bit signed record indices

inline constexpr char CALLER_FILE[] = "TWK_CONF.SYS";

inline void caller_record_decode(const uint8_t *p, caller_record *r) {
    std::memcpy(r->caller_name, p + CR_NAME, CR_NAME_LEN);
    r->packet_kind = p[CR_PACKET_KIND];
    r->last_call = get_le32(p + CR_LAST_CALL);
    r->read_total = get_le32(p + CR_READ_TOTAL);
    for (int w = 0; w < CR_AREA_WORDS; w++)
        r->area_flags[w] = get_le16(p + CR_AREA_FLAGS + 2 * w);
    r->out_count = get_le16(p + CR_OUT_COUNT);
    r->in_count = get_le16(p + CR_IN_COUNT);
    r->point_number = get_le16(p + CR_POINT_NUMBER);
}

inline void caller_record_encode(const caller_record *r, uint8_t *p) {
    std::memcpy(p + CR_NAME, r->caller_name, CR_NAME_LEN);
    p[CR_PACKET_KIND] = r->packet_kind;
    put_le32(p + CR_LAST_CALL, r->last_call);
    put_le32(p + CR_READ_TOTAL, r->read_total);
    for (int w = 0; w < CR_AREA_WORDS; w++)
        put_le16(p + CR_AREA_FLAGS + 2 * w, r->area_flags[w]);
    put_le16(p + CR_OUT_COUNT, r->out_count);
    put_le16(p + CR_IN_COUNT, r->in_count);
    put_le16(p + CR_POINT_NUMBER, r->point_number);
}

inline bool caller_area_bit(const caller_record *r, int k) {
    return (r->area_flags[(k + 4) / 16] >> ((k + 4) % 16)) & 1;
}
inline void caller_set_area_bit(caller_record *r, int k) {
    r->area_flags[(k + 4) / 16] = uint16_t(r->area_flags[(k + 4) / 16] | 1u << ((k + 4) % 16));
}
inline bool caller_has_defaults(const caller_record *r) {
    return (r->area_flags[0] & SAVED_DEFAULT_MARKER) != 0;
}
inline uint16_t caller_packer_code(const caller_record *r) {
    return uint16_t((r->area_flags[12] & PACKER_BITS) >> PACKER_SHIFT);
}
inline uint16_t caller_protocol_code(const caller_record *r) {
    return uint16_t((r->area_flags[12] & PROTOCOL_BITS) >> PROTOCOL_SHIFT);
}
// Default areas saved in the record; the marker and the packer and protocol
// bits are not areas.
inline int caller_area_count(const caller_record *r) {
    int n = 0;
    for (int k = 0; k < SAVED_AREAS; k++) n += caller_area_bit(r, k);
    return n;
}
// The stored name as a terminated string (a 35-character name has no NUL).
inline void caller_name_text(const caller_record *r, char out[CR_NAME_LEN + 1]) {
    std::memcpy(out, r->caller_name, CR_NAME_LEN);
    out[CR_NAME_LEN] = 0;
}
inline void caller_set_packer_code(caller_record *r, uint16_t code) {
    r->area_flags[12] = uint16_t((r->area_flags[12] & ~PACKER_BITS) | (code << PACKER_SHIFT & PACKER_BITS));
}
inline void caller_set_protocol_code(caller_record *r, uint16_t code) {
    r->area_flags[12] = uint16_t((r->area_flags[12] & ~PROTOCOL_BITS) | (code << PROTOCOL_SHIFT & PROTOCOL_BITS));
}
// The kind he chose; a value this door does not know is the bundle.
inline uint8_t caller_packet_kind(const caller_record *r) {
    return r->packet_kind == PACKET_QWK || r->packet_kind == PACKET_BLUEWAVE ? r->packet_kind : uint8_t(PACKET_BUNDLE);
}
// "bundle", "QWK", "Blue Wave" (twkstat's report names the last two).
inline const char *packet_kind_name(uint8_t kind) {
    return kind == PACKET_QWK ? "QWK" : kind == PACKET_BLUEWAVE ? "Blue Wave" : "bundle";
}
// Drops the saved areas and the marker; packer and protocol stay.
inline void caller_clear_areas(caller_record *r) {
    for (int w = 0; w < 12; w++) r->area_flags[w] = 0;
    r->area_flags[12] = uint16_t(r->area_flags[12] & (PACKER_BITS | PROTOCOL_BITS));
}
