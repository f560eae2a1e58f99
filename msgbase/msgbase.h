// Message base access: the area table and its security checks, the header
// scan and the selection, the export into the bundle, the received marks and
// the last-read update.
#pragma once
#include <cstdint>

/* area_table.cpp */
void load_area_table();
void fill_last_read_from_user();    // last-read switch off: 200 copies of USERS.BBS offset 130
bool area_flags_fail(int area);
void security_pass();

/* header_scan.cpp */
void read_message_range();          // opens MSGHDR.BBS, low_message and high_message
void compute_default_start();
void header_scan();
uint16_t messages_per_minute(uint16_t baud);
void compute_message_limit();

/* selection.cpp */
void select_messages();

/* export.cpp */
void write_bundle_header();
void write_bundle_trailer();
void export_message();
void announce_timestamp();

/* marks.cpp */
void mark_message();
void last_read_step();
void update_last_read();
