// USER1.VLT: the bundle's 43-byte user record, little-endian.
//
//   0  25  caller name as typed, blank padded, no terminator
//  25   2  origin check: 0 without XORIGIN.VLT, else the 16-bit sum of the
//          signed bytes of its first line, with the marker bit set
//  27   4  reader tag "TARN" or "BREL", no terminator
//  31   2  record check: the 16-bit sum of the words at 33..41 and of the 25
//          signed name bytes, with the marker bit set
//  33   2  check constant
//  35   6  CONFIG.BBS words at 598, 600, 602 (zone, net, node)
//  41   2  the caller's point number
//
// The check constant and the marker bit are this door's choice; a reader
// must use the same two values to accept the record.
#pragma once
#include <cstdint>

enum : int {
    USER_VLT_SIZE = 43,
    UV_NAME = 0, UV_NAME_LEN = 25,
    UV_ORIGIN_CHECK = 25,
    UV_READER_TAG = 27, UV_READER_TAG_LEN = 4,
    UV_RECORD_CHECK = 31,
    UV_CHECK_CONSTANT = 33,
    UV_ZONE = 35, UV_NET = 37, UV_NODE = 39,
    UV_POINT = 41,
};
static_assert(UV_POINT + 2 == USER_VLT_SIZE, "USER1.VLT is 43 bytes");

enum : uint16_t {
    USER_VLT_CHECK_CONSTANT = 0x5654,   // the bytes "TV"
    USER_VLT_MARKER_BIT = 0x8000,
};
