// Blue Wave packets: the mail packet (ID.INF, ID.MIX, ID.FTI, ID.DAT),
// written as the export goes, the archive's name of the day, and the reply
// packet's reader.  Record layouts are bluewave_layout.h's; the count of a
// caller's packets of the day is archive_counts.h's.
#pragma once
#include <cstddef>
#include <cstdint>

/* archive_name.cpp */
// The extension of this caller's Blue Wave archive today: the weekday's two
// letters and the next digit of his count for the day ("MO0", "MO1", ...,
// after "MO9" "MO0" again), the count kept in TWK_BWAV.SYS.  A count that
// cannot be read or kept gives the digit 0.
void bluewave_archive_extension(char out[4]);

struct dstream;
struct offline_message;
struct packet_writer;

/* packet.cpp */
// The writer the board offers with the BlueWave line (bundle/packet_formats.cpp).
extern const packet_writer bluewave_packet_writer;
// ID.ext in the node's packet directory, created for writing; nullptr
// counts as a bundle write error.
dstream *bw_create(const char *ext);
// Closes a packet file; a write that failed on the way counts as an error.
void bw_close(dstream *f);
// A string into a field of `width` bytes: at most `width - 1` characters and
// the NUL (`whole`: all `width` when it is that long), the rest zeros.
void bw_put_text(uint8_t *rec, int at, int width, const char *text, bool whole = false);

/* mail_files.cpp */
// ID.DAT, written as the export goes, and the scratch file of .FTI records
// in export order; false when they cannot be made.
bool mail_files_open();
void mail_files_message(const offline_message &m);
void mail_files_line(const char *text, size_t len);
void mail_files_message_end();
// ID.DAT closed, ID.FTI written from the notes grouped by area in .INF order.
void mail_files_close();
// Where an area's first header lies in ID.FTI (the pack's counts).
uint32_t fti_area_start(int area);

/* area_files.cpp */
// An area's echo tag in the packet (replies name their area by it): its
// tag when that fits 20 characters, else its first 16 with "~" and its
// number, so that no two areas share one; "GROUPn" for an area without.
void bw_area_tag(int area, char out[21]);
// ID.INF: the board, the caller, up to five reader files (bulletins,
// welcome and goodbye screens, 12-character names) and every area listed;
// ID.MIX: one record per area scanned, in .INF order.
void write_area_files(const char *const *reader_files, int reader_file_count);
