// The Blue Wave files the door writes and reads, field by field, level 3:
// the mail packet's ID.INF (a header, then one record per area the caller
// may read), ID.MIX (one record per area scanned, in .INF order), ID.FTI
// (one header per message, grouped by area in .INF order) and ID.DAT (the
// texts, back to back); the reply packet's ID.UPL (a header, then one
// record per reply) and the older ID.UPI + ID.NET; its offline
// configuration ID.OLC (text) and the older ID.PDQ.  Every integer is
// little-endian, every string NUL-terminated in its field (unused bytes 0).
#pragma once
#include <cstdint>

// --- ID.INF header -----------------------------------------------------------
enum : int {
    INF_VER = 0,                                // packet level
    INF_READER_FILES = 1, INF_READER_FILE = 13, INF_READER_FILE_COUNT = 5,     // bulletin and screen files
    INF_REGNUM = 66, INF_REGNUM_FIELD = 9,
    INF_MASHTYPE = 75,
    INF_LOGIN_NAME = 76, INF_LOGIN_NAME_FIELD = 43,
    INF_ALIAS_NAME = 119, INF_ALIAS_NAME_FIELD = 43,
    INF_PASSWORD = 162, INF_PASSWORD_FIELD = 21,
    INF_PASSTYPE = 183,
    INF_ZONE = 184, INF_NET = 186, INF_NODE = 188, INF_POINT = 190,
    INF_SYSOP = 192, INF_SYSOP_FIELD = 41,
    INF_CTRL_FLAGS = 233,
    INF_SYSTEM_NAME = 235, INF_SYSTEM_NAME_FIELD = 65,
    INF_MAX_FREQS = 300,
    INF_IS_QWK = 301,
    INF_OBSOLETE2 = 303,
    INF_UFLAGS = 307,
    INF_KEYWORDS = 309, INF_FILTERS = 519, INF_MACROS = 729,
    INF_NETMAIL_FLAGS = 969,
    INF_CREDITS = 971, INF_DEBITS = 973,
    INF_CAN_FORWARD = 975,
    INF_HEADER_LEN = 976, INF_AREA_INFO_LEN = 978, INF_MIX_STRUCT_LEN = 980, INF_FTI_STRUCT_LEN = 982,
    INF_USES_UPL = 984,
    INF_FROM_TO_LEN = 985, INF_SUBJECT_LEN = 986,
    INF_PACKET_ID = 987, INF_PACKET_ID_FIELD = 9,
    INF_FILE_LIST_TYPE = 996,
    INF_AUTO_MACRO = 997,
    INF_MAX_PACKET_SIZE = 1000,
    INF_RESERVED = 1002,
    INF_HEADER_SIZE = 1230,
};
static_assert(INF_READER_FILES + INF_READER_FILE * INF_READER_FILE_COUNT == INF_REGNUM &&
              INF_LOGIN_NAME + INF_LOGIN_NAME_FIELD == INF_ALIAS_NAME &&
              INF_SYSOP + INF_SYSOP_FIELD + 2 == INF_SYSTEM_NAME &&
              INF_SYSTEM_NAME + INF_SYSTEM_NAME_FIELD == INF_MAX_FREQS &&
              INF_PACKET_ID + INF_PACKET_ID_FIELD == INF_FILE_LIST_TYPE && INF_RESERVED + 228 == INF_HEADER_SIZE,
              "INF header fields follow one another, 1230 bytes");

enum : uint16_t {
    INF_NO_CONFIG = 0x0001,                     // ctrl_flags: offline configuration not allowed
    INF_NO_FREQ = 0x0002,                       // file requests not allowed
};
enum : uint8_t { INF_LEVEL = 3 };

// --- ID.INF area record ------------------------------------------------------
enum : int {
    IA_AREANUM = 0, IA_AREANUM_FIELD = 6,       // the area's number as text; .MIX repeats it
    IA_ECHOTAG = 6, IA_ECHOTAG_FIELD = 21,      // replies name the area by it
    IA_TITLE = 27, IA_TITLE_FIELD = 50,
    IA_FLAGS = 77,
    IA_NETWORK_TYPE = 79,                       // 0 FidoNet-style
    INF_AREA_SIZE = 80,
};
static_assert(IA_ECHOTAG + IA_ECHOTAG_FIELD == IA_TITLE && IA_TITLE + IA_TITLE_FIELD == IA_FLAGS &&
              IA_NETWORK_TYPE + 1 == INF_AREA_SIZE, "INF area record is 80 bytes");
enum : int { ECHOTAG_MAX = IA_ECHOTAG_FIELD - 1 };

enum : uint16_t {
    IAF_SCANNING = 0x0001,                      // the caller scans it (it has a .MIX record)
    IAF_ECHO = 0x0008,                          // networked
    IAF_NETMAIL = 0x0010,                       // with IAF_ECHO: netmail
    IAF_POST = 0x0020,                          // the caller may post (clear: read-only)
    IAF_NO_PRIVATE = 0x0040,
    IAF_NO_PUBLIC = 0x0080,
    IAF_PERSONAL_ONLY = 0x1000,                 // with IAF_SCANNING: only his own mail comes from it
};

// --- ID.MIX ----------------------------------------------------------------
enum : int {
    MIX_AREANUM = 0,                            // as in the .INF record
    MIX_TOTAL = 6,                              // 16-bit: its messages in the packet
    MIX_PERSONAL = 8,                           // 16-bit: of those, to the caller
    MIX_FTI_AT = 10,                            // 32-bit: .FTI offset of its first header
    MIX_SIZE = 14,
};

// --- ID.FTI ----------------------------------------------------------------
enum : int {
    FTI_FROM = 0, FTI_FROM_FIELD = 36,
    FTI_TO = 36, FTI_TO_FIELD = 36,
    FTI_SUBJECT = 72, FTI_SUBJECT_FIELD = 72,
    FTI_DATE = 144, FTI_DATE_FIELD = 20,        // free text for display
    FTI_MSGNUM = 164,                           // 16-bit number on the host
    FTI_REPLYTO = 166, FTI_REPLYAT = 168,       // 16-bit
    FTI_MSGPTR = 170,                           // 32-bit .DAT offset of the text (its leading blank)
    FTI_MSGLENGTH = 174,                        // 32-bit text length, the leading blank included
    FTI_FLAGS = 178,
    FTI_ORIG_ZONE = 180, FTI_ORIG_NET = 182, FTI_ORIG_NODE = 184,
    FTI_SIZE = 186,
};
static_assert(FTI_SUBJECT + FTI_SUBJECT_FIELD == FTI_DATE && FTI_DATE + FTI_DATE_FIELD == FTI_MSGNUM &&
              FTI_ORIG_NODE + 2 == FTI_SIZE, "FTI record is 186 bytes");
enum : uint16_t { FTI_PRIVATE = 0x0001, FTI_READ = 0x0004, FTI_LOCAL = 0x0100 };

// --- ID.DAT ----------------------------------------------------------------
// Each text: one blank (a marker, not text), then its lines, each ended by
// CR; hidden (kludge) lines begin with 01h.
enum : uint8_t { DAT_MARK = ' ', DAT_LINE_END = '\r', DAT_HIDDEN = 0x01 };

// --- ID.UPL header and record -------------------------------------------------
enum : int {
    UH_REGNUM = 0, UH_VERNUM = 10, UH_READER_MAJOR = 30, UH_READER_MINOR = 31,
    UH_READER_NAME = 32, UH_READER_NAME_FIELD = 80,
    UH_HEADER_LEN = 112,                        // 16-bit: this header's size
    UH_REC_LEN = 114,                           // 16-bit: each record's size
    UH_LOGIN_NAME = 116, UH_LOGIN_NAME_FIELD = 44,
    UH_ALIAS_NAME = 160, UH_ALIAS_NAME_FIELD = 44,
    UH_READER_TEAR = 204, UH_READER_TEAR_FIELD = 16,
    UH_COMPRESS_TYPE = 220, UH_FLAGS = 221, UH_NOT_REGISTERED = 222,
    UPL_HEADER_SIZE = 256,
};
static_assert(UH_LOGIN_NAME + UH_LOGIN_NAME_FIELD == UH_ALIAS_NAME &&
              UH_ALIAS_NAME + UH_ALIAS_NAME_FIELD == UH_READER_TEAR && UH_NOT_REGISTERED + 34 == UPL_HEADER_SIZE,
              "UPL header is 256 bytes");

enum : int {
    UR_FROM = 0, UR_FROM_FIELD = 36,
    UR_TO = 36, UR_TO_FIELD = 36,
    UR_SUBJECT = 72, UR_SUBJECT_FIELD = 72,
    UR_DEST_ZONE = 144, UR_DEST_NET = 146, UR_DEST_NODE = 148, UR_DEST_POINT = 150,
    UR_MSG_ATTR = 152,
    UR_NETMAIL_ATTR = 154,
    UR_UNIX_DATE = 156,                         // 32-bit seconds since 1970, UTC
    UR_REPLYTO = 160,                           // 32-bit: FTI msgnum of the message answered
    UR_FILENAME = 164, UR_FILENAME_FIELD = 13,  // the text's file in the packet
    UR_ECHOTAG = 177, UR_ECHOTAG_FIELD = 21,
    UR_AREA_FLAGS = 198,
    UR_F_ATTACH = 200, UR_F_ATTACH_FIELD = 13,
    UR_USER_AREA = 213,
    UR_NETWORK_TYPE = 219,
    UR_NET_DEST = 220, UR_NET_DEST_FIELD = 100, // Fido: "REPLY: <msgid>"
    UPL_RECORD_SIZE = 320,
};
static_assert(UR_SUBJECT + UR_SUBJECT_FIELD == UR_DEST_ZONE && UR_FILENAME + UR_FILENAME_FIELD == UR_ECHOTAG &&
              UR_ECHOTAG + UR_ECHOTAG_FIELD == UR_AREA_FLAGS && UR_NET_DEST + UR_NET_DEST_FIELD == UPL_RECORD_SIZE,
              "UPL record is 320 bytes");

enum : uint16_t {
    UPL_INACTIVE = 0x0001,                      // msg_attr: not to be imported
    UPL_PRIVATE = 0x0002,
    UPL_NETMAIL = 0x0010,
};

// --- ID.UPI (older readers, without a .UPL) ----------------------------------
enum : int {
    UPI_HEADER_SIZE = 55,
    UI_FROM = 0, UI_TO = 36, UI_SUBJECT = 72,   // 36, 36, 72 bytes
    UI_UNIX_DATE = 144,
    UI_FILENAME = 148,                          // 13 bytes
    UI_ECHOTAG = 161,                           // 21 bytes
    UI_FLAGS = 182,
    UI_REEDIT = 183,
    UPI_RECORD_SIZE = 184,
};
enum : uint8_t { UPI_PRIVATE = 0x40 };

// --- ID.NET (older readers' netmail) ------------------------------------------
enum : int {
    UN_FROM = 0, UN_TO = 36, UN_SUBJECT = 72,   // the Fido .MSG header's 36, 36, 72 bytes
    UN_DEST_NODE = 166, UN_DEST_NET = 174,
    UN_ATTR = 186,                              // 16-bit, 0x0001 private
    UN_FILENAME = 190,                          // 13 bytes
    UN_ECHOTAG = 203,                           // 21 bytes
    UN_DEST_ZONE = 224, UN_DEST_POINT = 226,
    UN_UNIX_DATE = 228,
    NET_RECORD_SIZE = 232,
};
enum : uint16_t { NET_PRIVATE = 0x0001 };

// --- ID.PDQ (older readers' offline configuration, without an .OLC) ---------
enum : int {
    PDQ_FLAGS = 676,                            // 16-bit
    PDQ_HEADER_SIZE = 678,                      // keywords, filters, macros, password before the flags
    PDQ_RECORD_SIZE = 21,                       // the echo tag of an area to turn on
};
enum : uint16_t { PDQ_AREA_CHANGES = 0x0004 };

// --- ID.OLC (offline configuration, level 3) ----------------------------------
// Text, in sections: the global one under either of its names, then one per
// area, named by its echo tag, with its Scan key.
#define OLC_GLOBAL_SECTION "Global Mail Host Information"
#define OLC_GLOBAL_SECTION_TOO "Global Mail Host Configuration"   // as MultiMail writes it
#define OLC_AREA_CHANGES_KEY "AreaChanges"
#define OLC_SCAN_KEY "Scan"

// --- the packet's files -------------------------------------------------------
// Each node writes its packet into a directory of its own (node_char in
// place of the "1"); every file is the packet id with the extension.
#define BW_PACKET_DIR "TWKBW1"
#define BW_INF_EXT "INF"
#define BW_MIX_EXT "MIX"
#define BW_FTI_EXT "FTI"
#define BW_DAT_EXT "DAT"
#define BW_OLC_EXT "OLC"
#define BW_PDQ_EXT "PDQ"
// The board's texts, as readers offer them: the bulletin named in the
// .INF's reader files, the new-files list by its name.
#define BW_BULLETIN_FILE "BULLETIN.TXT"
#define BW_NEW_FILES_FILE "NEWFILES.TXT"
enum : uint8_t { INF_FILE_LIST_TEXT = 1 };
