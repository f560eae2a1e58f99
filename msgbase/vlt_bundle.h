// The bundle's message file BATnMAIL.VLT (its fixed lines) and the 12-byte
// record of its index file MAILnIDX.VLT, as the offline reader reads them.
// Every line of BATnMAIL.VLT ends with CR LF; the file is written untranslated.
#pragma once
#include <cstdint>

enum : int { BUNDLE_LINE_WIDTH = 79 };  // the three header lines, without CR LF

#define BUNDLE_RULE \
    "=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=\r\n"
// The banner between "=" plus two blanks (three for the second personality)
// and the closing "=" in column 79: name, " v ", the version in 4 columns.
#define BUNDLE_BANNER_TEXT "%s v %4s  Offline Mail Bundle for the Veltrane Reader"
#define BUNDLE_MODE_PRIVILEGED \
    "=              >Priveledged Reader< - All Public and Private Mail             =\r\n"
#define BUNDLE_MODE_CALLER \
    "=              All Your Private Mail plus Eligible 'Public' Mail              =\r\n"
// Opens every message block and, once more, ends the file.
#define BUNDLE_SEPARATOR "=-=-=-=-=-=-=\r\n"
enum : int { BUNDLE_SEPARATOR_SIZE = 15 };

static_assert(sizeof BUNDLE_RULE - 1 == BUNDLE_LINE_WIDTH + 2, "rule is 79 characters and CR LF");
static_assert(sizeof BUNDLE_MODE_PRIVILEGED - 1 == BUNDLE_LINE_WIDTH + 2, "mode line is 79 + CR LF");
static_assert(sizeof BUNDLE_MODE_CALLER - 1 == BUNDLE_LINE_WIDTH + 2, "mode line is 79 + CR LF");
static_assert(sizeof BUNDLE_SEPARATOR - 1 == BUNDLE_SEPARATOR_SIZE, "separator is 13 + CR LF");

// MAILnIDX.VLT: one record per exported message, in block order.
enum : int {
    IX_NUMBER = 0,              // 16-bit message number
    IX_AREA = 2,                // 16-bit area number
    IX_TO_CALLER = 4,           // 16-bit: 1 when addressed to the caller
    IX_REPLY_TO = 6,            // 16-bit number of the message replied to
    IX_OFFSET = 8,              // 32-bit offset of the block's To line in BATnMAIL.VLT
    INDEX_RECORD_SIZE = 12,
};
static_assert(IX_OFFSET + 4 == INDEX_RECORD_SIZE, "MAILnIDX.VLT record is 12 bytes");
