// The QWK packet: with a packet id set, every bundle also carries the
// exported messages as MESSAGES.DAT, the NDX indexes, CONTROL.DAT, DOOR.ID,
// TOREADER.EXT (which makes it a QWKE packet) and the board's bulletin and
// new-files list.  The offline layer feeds the writer as the export goes:
// MESSAGES.DAT is written message by message, the indexes are noted in a
// scratch file and split at the end of the pack, CONTROL.DAT and DOOR.ID are
// written then.  The record layouts are qwk_layout.h's.
#pragma once
#include <cstddef>
#include <cstdint>

struct dstream;
struct offline_message;
struct packet_writer;

/* packet.cpp */
// The writer the board offers with a QWK id (bundle/packet_formats.cpp).
extern const packet_writer qwk_packet_writer;
// Creates a file of the node's packet directory for writing; nullptr
// counts as a bundle write error.
dstream *qwk_create(const char *file);
// Closes a packet file; a write that failed on the way counts as an error.
void qwk_close(dstream *f);

/* messages_file.cpp */
// MESSAGES.DAT with its first record; false when it cannot be made.
bool messages_file_open();
// One message: its header record, its text lines (each ended by the QWK
// line end), then its end, which pads the text to whole records, fills in
// the header's record count and returns the header's 1-based record number.
void messages_file_message(const offline_message &m);
void messages_file_line(const char *text, size_t len);
uint32_t messages_file_message_end();
void messages_file_close();
// The header record of an exported message with `text_records` records of
// text after it, the `logical`-th message of the packet.
void build_qwk_header(const uint8_t *header, bool to_caller, uint32_t text_records, uint16_t logical,
                      uint8_t *out);
char qwk_status(const uint8_t *header, bool to_caller);

/* index_files.cpp */
void put_msbin(uint8_t *out, uint32_t value);   // Microsoft Binary Format single
// The scratch file of index notes, one per message as MESSAGES.DAT takes it.
bool index_notes_open();
void note_index(uint32_t header_record, uint8_t area, bool to_caller);
// nnn.NDX for every conference with messages, PERSONAL.NDX when any is to
// the caller, from the notes.
void write_index_files();

/* control_file.cpp */
void write_control_file();
void write_door_id();
void write_toreader_file();
// DOOR.ID's CONTROLNAME for a personality: the product's name in capitals.
void qwk_control_name(uint8_t personality, char *out, size_t size);
