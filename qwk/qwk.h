// The QWK packet: with a packet id set, every bundle also carries the
// exported messages as MESSAGES.DAT, CONTROL.DAT, the NDX indexes and
// DOOR.ID, written from what the export left in call.exported.  The record
// layouts are qwk_layout.h's.
#pragma once
#include <cstddef>
#include <cstdint>

struct dstream;

/* packet.cpp */
// After the selection and the side files: the node's packet directory with
// every file of the packet.  Failures count as bundle write errors.
void write_qwk_packet();
// The node's packet directory (in the SysOpOut directory when given), and a
// file of it.
void qwk_dir_name(char *out, size_t size, const char *dir);
void qwk_file_name(char *out, size_t size, const char *file);
// The archiver's pattern for the packet's files ("TWKQWK1\*.*").
void qwk_pack_pattern(char *out, size_t size);
// Removes the node's packet directory with its files (exit_cleanup).
void delete_qwk_files();
// Creates a packet file for writing; nullptr counts as a write error.
dstream *qwk_create(const char *file);
// Closes a packet file; a write that failed on the way counts as an error.
void qwk_close(dstream *f);

/* messages_file.cpp */
void write_messages_file(uint32_t *header_records);
// The header record of an exported message with `text_records` records of
// text after it, the `logical`-th message of the packet.
void build_qwk_header(const uint8_t *header, uint32_t text_records, uint16_t logical, uint8_t *out);
char qwk_status(const uint8_t *header);

/* index_files.cpp */
void put_msbin(uint8_t *out, uint32_t value);   // Microsoft Binary Format single
void write_index_files(const uint32_t *header_records);

/* control_file.cpp */
void write_control_file();
void write_door_id();
