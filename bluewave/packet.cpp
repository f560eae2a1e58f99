// The Blue Wave mail packet as a whole: the writer the offline layer feeds,
// the node's packet directory and the order its files are made in.  The
// directory, ID.DAT and the scratch file of headers are made when the pack
// begins, so that a pack of no messages still gives a packet a reader
// opens (its areas with no mail); ID.FTI, ID.INF and ID.MIX follow at the
// end, from the pack's counts, with the board's bulletin (a reader file
// the .INF names) and new-files list when the call has them.
#include "bluewave/bluewave.h"
#include "bluewave/bluewave_layout.h"
#include "offline/offline.h"
#include "common/call_state.h"
#include "common/text.h"
#include <cstring>

namespace {

bool failed;                    // the files could not be made: the pack is a bundle write error

void begin() { failed = !packet_dir_make(BW_PACKET_DIR) || !mail_files_open(); }

void message(const offline_message &m) {
    if (!failed) mail_files_message(m);
}

void line(const char *text, size_t len) {
    if (!failed) mail_files_line(text, len);
}

void message_end() {
    if (!failed) mail_files_message_end();
}

void end() {
    if (failed) return;
    mail_files_close();
    const char *reader_files[1];
    int n = 0;
    if (board_text_file(BOARD_BULLETIN, BW_PACKET_DIR, BW_BULLETIN_FILE)) reader_files[n++] = BW_BULLETIN_FILE;
    write_area_files(reader_files, n, board_text_file(BOARD_NEW_FILES, BW_PACKET_DIR, BW_NEW_FILES_FILE));
}

void archive_pattern(char *out, size_t size) { packet_dir_pattern(out, size, BW_PACKET_DIR); }

void remove() { packet_dir_remove(BW_PACKET_DIR); }

}  // namespace

const packet_writer bluewave_packet_writer = {begin, message, line, message_end, end, archive_pattern, remove,
                                              BW_PACKET_DIR};

dstream *bw_create(const char *ext) {
    char name[16];
    str_format(name, sizeof name, "%s.%s", call.qwk_id, ext);
    return packet_file_create(BW_PACKET_DIR, name);
}

void bw_close(dstream *f) { packet_file_close(f); }

void bw_put_text(uint8_t *rec, int at, int width, const char *text, bool whole) {
    size_t n = strnlen(text, size_t(whole ? width : width - 1));
    memset(rec + at, 0, size_t(width));
    memcpy(rec + at, text, n);
}
