// The current caller's TWK_CONF.SYS record as the call keeps it in memory.
// The file's layout, the meaning of the area_flags words and the helpers
// that read and set them are config/caller_record.h's.
#pragma once
#include <cstdint>

enum : int {
    CALLER_NAME_LEN = 35,       // name characters, no terminator at 35
    CALLER_AREA_WORDS = 13,     // words of area_flags
};
enum : uint16_t { POINT_UNASSIGNED = 0xFFFF };  // point_number of a caller who has none yet
// The kind of mail packet a caller chose (packet_kind); any other value
// counts as the bundle.
enum : uint8_t {
    PACKET_BUNDLE = 0,          // the door's own bundle (the QWK packet inside with a QWK id)
    PACKET_QWK = 1,             // the QWK packet alone
    PACKET_BLUEWAVE = 2,        // the Blue Wave packet alone
};

struct caller_record {
    char caller_name[CALLER_NAME_LEN];      // upper-cased, NUL padded, no terminator at 35
    uint8_t packet_kind;                    // PACKET_ value; 0 in every record before the choice
    uint32_t last_call;                     // seconds since 1970 of the last call with mail
    uint32_t read_total;                    // messages exported over all calls
    uint16_t area_flags[CALLER_AREA_WORDS];
    uint16_t out_count;                     // calls with mail exported
    uint16_t in_count;                      // reply bundles received
    uint16_t point_number;                  // POINT_UNASSIGNED when none
};
