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

struct caller_record {
    char caller_name[CALLER_NAME_LEN];      // upper-cased, NUL padded, no terminator at 35
    uint8_t reserved;
    uint32_t last_call;                     // seconds since 1970 of the last call with mail
    uint32_t read_total;                    // messages exported over all calls
    uint16_t area_flags[CALLER_AREA_WORDS];
    uint16_t out_count;                     // calls with mail exported
    uint16_t in_count;                      // reply bundles received
    uint16_t point_number;                  // POINT_UNASSIGNED when none
};
