// TWK_REPL.SYS: the door's record of every reply it posted from a reply
// packet of any format, one 16-byte record each, so that the same reply is
// never posted twice.  Little-endian.
#pragma once
#include <cstdint>

enum : int {
    GR_FINGERPRINT = 0, GR_FINGERPRINT_SIZE = 8,    // 64-bit fingerprint of caller, area, to, subject, text
    GR_NUMBER = 8,              // 16-bit message number it was posted as
    GR_AREA = 10,               // 8-bit board
    GR_RESERVED = 11,           // 0
    GR_WHEN = 12,               // 32-bit seconds since 1970 of the import
    GUARD_RECORD = 16,
};
inline constexpr char GUARD_FILE[] = "TWK_REPL.SYS";
