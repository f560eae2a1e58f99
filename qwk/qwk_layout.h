// The QWK packet and REP reply-packet records: MESSAGES.DAT (and a reply
// packet's ID.MSG) is a run of 128-byte records, record 1 free text, then
// per message one header record followed by its text records.  Text lines
// end with QWK_LINE_END; the last record is padded with blanks.  Numbers in
// the header are ASCII, left-justified and blank-padded, except the two
// 16-bit little-endian fields at QH_CONFERENCE and QH_LOGICAL.  NDX records
// are 5 bytes: a Microsoft Binary Format single holding the 1-based record
// number of the header, then the conference number's low byte.
#pragma once
#include <cstdint>

enum : int {
    QWK_RECORD = 128,
    QWK_NDX_RECORD = 5,
};

// --- header record --------------------------------------------------------
enum : int {
    QH_STATUS = 0,                              // QS_ status character
    QH_NUMBER = 1, QH_NUMBER_FIELD = 7,         // message number (a reply: its conference)
    QH_DATE = 8, QH_DATE_FIELD = 8,             // 'MM-DD-YY'
    QH_TIME = 16, QH_TIME_FIELD = 5,            // 'HH:MM'
    QH_TO = 21, QH_TO_FIELD = 25,
    QH_FROM = 46, QH_FROM_FIELD = 25,
    QH_SUBJECT = 71, QH_SUBJECT_FIELD = 25,
    QH_PASSWORD = 96, QH_PASSWORD_FIELD = 12,   // blanks
    QH_REFERENCE = 108, QH_REFERENCE_FIELD = 8, // number replied to; blanks or 0: none
    QH_BLOCKS = 116, QH_BLOCKS_FIELD = 6,       // records of the message, header included
    QH_ACTIVE = 122,                            // QA_ byte
    QH_CONFERENCE = 123,                        // 16-bit conference number
    QH_LOGICAL = 125,                           // 16-bit message number within the packet
    QH_NET_TAG = 127,                           // ' ', or '*' with a network tag line
};
static_assert(QH_NUMBER + QH_NUMBER_FIELD == QH_DATE && QH_DATE + QH_DATE_FIELD == QH_TIME &&
              QH_TIME + QH_TIME_FIELD == QH_TO && QH_TO + QH_TO_FIELD == QH_FROM &&
              QH_FROM + QH_FROM_FIELD == QH_SUBJECT && QH_SUBJECT + QH_SUBJECT_FIELD == QH_PASSWORD &&
              QH_PASSWORD + QH_PASSWORD_FIELD == QH_REFERENCE &&
              QH_REFERENCE + QH_REFERENCE_FIELD == QH_BLOCKS && QH_BLOCKS + QH_BLOCKS_FIELD == QH_ACTIVE,
              "QWK header text fields follow one another");
static_assert(QH_NET_TAG + 1 == QWK_RECORD, "QWK header record is 128 bytes");

// Status characters.
enum : char {
    QS_PUBLIC_UNREAD = ' ', QS_PUBLIC_READ = '-',
    QS_PRIVATE_UNREAD = '+', QS_PRIVATE_READ = '*',
};

enum : uint8_t {
    QA_ACTIVE = 0xE1, QA_KILLED = 0xE2,
    QWK_LINE_END = 0xE3,        // ends every text line
    // Written in a text line in place of a 0xE3 of the message (code page
    // 437's small pi), which every reader would take for a line end: a
    // plain '?' marks where a character stood that QWK cannot carry.
    QWK_LINE_END_STAND_IN = '?',
};

// --- the packet's files ------------------------------------------------------
// Each node writes its packet into a directory of its own (node_char in place
// of the "1"); the archiver stores the files under their plain names.
#define QWK_PACKET_DIR "TWKQWK1"
#define QWK_MESSAGES_FILE "MESSAGES.DAT"
#define QWK_CONTROL_FILE "CONTROL.DAT"
#define QWK_PERSONAL_INDEX "PERSONAL.NDX"
#define QWK_DOOR_ID_FILE "DOOR.ID"
#define QWK_TOREADER_FILE "TOREADER.EXT"     // QWKE: the conferences' flags, door to reader
#define QWK_TODOOR_FILE "TODOOR.EXT"         // QWKE: the caller's area changes, reader to door
#define QWK_BULLETIN_FILE "BLT-0.1"          // the sysop's bulletin (conference 0, bulletin 1)
#define QWK_NEW_FILES_FILE "NEWFILES.DAT"    // the new-files list
#define QWK_INDEX_NAME "%03d.NDX"           // a conference's index, by its number

// NDX record: the header's record number as a Microsoft Binary Format single
// (bytes 0-2 mantissa, the sign in the top bit of byte 2, byte 3 the
// exponent: the IEEE-754 exponent + 2, 0 for zero), then the conference.
enum : int { NDX_RECORD_NUMBER = 0, NDX_CONFERENCE = 4 };
static_assert(NDX_CONFERENCE + 1 == QWK_NDX_RECORD, "NDX record is 5 bytes");

// MESSAGES.DAT record 1 starts with this, the door's name and version after it.
#define QWK_PRODUCER_TEXT "Produced by %s v %s"

// Offline commands are replies addressed to the door: to its CONTROLNAME
// (DOOR.ID), or to QMAIL, the name readers use when a door names none,
// whose subject CONFIG carries one command per text line.
#define QWK_COMMAND_NAME "QMAIL"
#define QWK_CONFIG_SUBJECT "CONFIG"

// QWKE long fields: lines at the top of a message's text, then an empty
// line, for each field longer than its header field.
#define QWKE_TO "To: "
#define QWKE_FROM "From: "
#define QWKE_SUBJECT "Subject: "

// CONTROL.DAT: CR LF lines; the sysop's line ends in ",Sysop", the packet id
// line is "serial,ID", the packet time "MM-DD-YYYY,HH:MM:SS".
#define QWK_LINE_BREAK "\r\n"
#define QWK_SYSOP_SUFFIX ",Sysop"
