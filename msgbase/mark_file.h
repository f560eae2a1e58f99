// TWKMARK1.TMP (node character in place of the "1"), the node's scratch
// file of received marks that wait for the bundle's delivery: one record per
// exported message, in the order of export, little-endian.  The selection
// writes it; once the bundle is delivered the marks are read back from it
// and put into MSGHDR.BBS and MSGTOIDX.BBS; every orderly end deletes it.
// Nothing but the door's own run reads it.
#pragma once
#include <cstdint>

enum : int {
    PM_HEADER_POS = 0,          // 32-bit: the header's byte position in MSGHDR.BBS
    PM_NUMBER = 4,              // 16-bit: its message number as exported
    PM_FLAGS = 6,               // 8-bit: PM_TO_CALLER, PM_STAMP
    PM_UNUSED = 7,              // 1 byte, 0
    PENDING_MARK_SIZE = 8,
};
static_assert(PM_UNUSED + 1 == PENDING_MARK_SIZE, "a pending mark is 8 bytes");

enum : uint8_t {
    PM_TO_CALLER = 0x01,        // addressed to the caller: the received bit
    PM_STAMP = 0x02,            // its MSGTOIDX.BBS record named him at the export: the read stamp
};

#define MARK_FILE_PATTERN "TWKMARK%c.TMP"   // with node_char
enum : uint32_t { MARK_FILE_BUFFER = 16384 };  // 2,048 marks a read or write
