// Configuration and user store: the sysop's setup file, the per-caller file
// TWK_CONF.SYS and the caller's configuration dialogs.
#pragma once
#include <cstdint>

/* setup_file.cpp */
void read_setup_file();
// A QWK line's packet id: "QWK" (any case), one blank, 1 to 8 letters,
// digits, "-" or "_" beginning with a letter, then only white space.  The
// id goes into out (9 bytes) upper-cased; false leaves out alone.
bool parse_qwk_line(const char *line, char *out);
// Logs what read_setup_file found wrong (after the month names are filled).
void log_setup_problems();

/* caller_file.cpp */
// record_pos of a caller who was not found at the look-up but whose record
// another node has stored meanwhile: that record is kept, and this call
// writes none (it knows nothing of what the record holds).
enum : int32_t { RECORD_KEPT = -3 };
enum store_result { STORE_NOT_SAVED, STORE_IN_PLACE, STORE_REGISTERED };
void load_caller_record();
int32_t find_caller(const char *name);
store_result insert_new_caller();
store_result store_caller_record();

/* caller_lookup.cpp */
enum : int { CALLER_LOCK_BUSY = -1, CALLER_LOCK_NONE = -2 };
int caller_lock();              // lock handle, CALLER_LOCK_NONE without sharing, or BUSY
void caller_unlock(int lock);
void caller_key(const char *name, char key[36]);        // upper-cased, cut at 35
void caller_prepare_fresh(const char *name);            // call.caller for a caller not in the file
int caller_compare(const char *key, const uint8_t *rec); // whole names; < 0: key sorts first
// Whole records in the file; -1 when its size cannot be taken (over 2 GiB):
// a damaged file, never to be rewritten.
int16_t caller_file_records(int handle);
bool caller_read_at(int handle, int32_t index, uint8_t *rec);
// Byte position of the key's record, -1 when absent, -2 on a read error;
// the record read last is left in found.
int32_t caller_search(int handle, const char *key, int16_t count, uint8_t *found);

/* key_choice.cpp */
// Reads keys until one of `keys` (upper case) arrives and returns it; any
// other key gets a bell.  With ctrl_c_ends, Ctrl-C ends the run with 255
// without the door's clean-up.
uint8_t read_choice(const char *keys, bool ctrl_c_ends);

/* message_limit.cpp */
uint16_t messages_per_minute(uint16_t baud);
// Rate x minutes left, in 32 bits (shown in full by the area dialog).
int32_t message_allowance(uint16_t baud, int16_t minutes);
// The allowance capped to Limit (unsigned 16-bit); a negative one is 0.
uint16_t cap_message_limit(int32_t allowance);
void compute_message_limit();

/* packet_kind.cpp */
// With a QWK id the caller may choose his kind of mail packet (PACKET_,
// common/caller.h); Blue Wave also needs the BlueWave line.
bool packet_kinds_offered();
bool packet_kind_offered(uint8_t kind);
// The kind his record holds when the board offers it, else the bundle.
uint8_t caller_offered_kind();

/* area_dialog.cpp */
void area_selection_dialog();
// Packs default_group into area_flags (area 200 has no bit) and sets the
// saved-default marker, as a saved selection; returns the number of areas
// saved.  The caller's packer and protocol stay.  store_caller_record
// writes it.
int pack_default_groups();

/* preferences_menu.cpp */
void preferences_menu();
// "X-MODEM" ... by protocol_code, "PKARC" ... by packer_code; "" for 0.
const char *protocol_name(uint16_t code);
const char *packer_name(uint16_t code);
