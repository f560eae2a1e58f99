// The QWK packet as a whole: the writer the offline layer feeds, the node's
// packet directory and the order in which its files are written.  Nothing
// is made until the first message comes, so an empty pack leaves no
// packet; a file of an earlier run that died is removed before the new
// packet is written, so that the archiver's wildcard takes in this call's
// files only.
#include "qwk/qwk.h"
#include "qwk/qwk_layout.h"
#include "offline/offline.h"
#include "common/stream.h"
#include "msgbase/hudson.h"

namespace {

struct qwk_pack {
    bool started;               // the directory and the first files are made
    bool failed;                // they could not be: the pack is a bundle write error
    uint8_t area;               // the message being written
    bool to_caller;
} pack;

void begin() { pack = qwk_pack{}; }

bool writing() { return pack.started && !pack.failed; }

void start() {
    pack.started = true;
    pack.failed = !packet_dir_make(QWK_PACKET_DIR) || !messages_file_open() || !index_notes_open();
}

void message(const offline_message &m) {
    if (!pack.started) start();
    if (!writing()) return;
    pack.area = hdr_area(m.header);
    pack.to_caller = m.to_caller;
    messages_file_message(m);
}

void line(const char *text, size_t len) {
    if (writing()) messages_file_line(text, len);
}

void message_end() {
    if (writing()) note_index(messages_file_message_end(), pack.area, pack.to_caller);
}

void end() {
    if (!writing()) return;
    messages_file_close();
    write_index_files();
    write_control_file();
    write_door_id();
    write_toreader_file();
    board_text_file(BOARD_BULLETIN, QWK_PACKET_DIR, QWK_BULLETIN_FILE);
    board_text_file(BOARD_NEW_FILES, QWK_PACKET_DIR, QWK_NEW_FILES_FILE);
}

void archive_pattern(char *out, size_t size) { packet_dir_pattern(out, size, QWK_PACKET_DIR); }

void remove() { packet_dir_remove(QWK_PACKET_DIR); }

}  // namespace

const packet_writer qwk_packet_writer = {begin, message, line, message_end, end, archive_pattern, remove,
                                         QWK_PACKET_DIR};

dstream *qwk_create(const char *file) { return packet_file_create(QWK_PACKET_DIR, file); }

void qwk_close(dstream *f) { packet_file_close(f); }
