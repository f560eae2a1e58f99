// TWK_BWAV.SYS: the door's count of the Blue Wave packets each caller got
// in a day, so that his second packet of the day gets a name of its own
// (MYBBS.MO0, MYBBS.MO1, ...) and does not overwrite the first in his
// reader's directory.  One 40-byte record per caller who ever got one, in
// the order they came; little-endian.
#pragma once
#include <cstdint>

enum : int {
    AC_NAME = 0, AC_NAME_LEN = 35,      // upper-cased, NUL padded, as TWK_CONF.SYS has it
    AC_RESERVED = 35,                   // 0
    AC_DATE = 36,                       // 16-bit DOS date of his last packet: (year-1980)<<9 | month<<5 | day
    AC_COUNT = 38,                      // 8-bit: the digit that packet's name took, 0 to 9
    AC_RESERVED2 = 39,                  // 0
    ARCHIVE_COUNT_RECORD = 40,
};
static_assert(AC_NAME + AC_NAME_LEN == AC_RESERVED && AC_RESERVED2 + 1 == ARCHIVE_COUNT_RECORD,
              "TWK_BWAV.SYS record is 40 bytes");
inline constexpr char ARCHIVE_COUNT_FILE[] = "TWK_BWAV.SYS";
