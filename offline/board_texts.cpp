// The sysop's bulletin and the new-files list, kept for the packets: the
// bundle writes them into its summary at the start of the call, long before
// a pack (which may never come), so each goes into a scratch file of the
// node as it is written and waits there for the writers' end.
#include "offline/offline.h"
#include "common/call_state.h"
#include "common/stream.h"
#include "platform/dos.h"

static_assert(sizeof call.board_texts / sizeof call.board_texts[0] == BOARD_TEXTS, "one stream per board text");

static const char *const board_text_files[BOARD_TEXTS] = {"BULLETIN.TMP", "NEWFILES.TMP"};

dstream *board_text_sink(board_text which) {
    if (call.packet_writer_count == 0) return nullptr;
    dstream *&s = call.board_texts[which];
    if (!s) s = scratch_create(board_text_files[which]);
    return s;
}

bool board_text_present(board_text which) {
    dstream *s = call.board_texts[which];
    return s && !s->write_error && ds_flush(s) == 0 && ds_tell(s) > 0;
}

void board_text_copy(board_text which, dstream *out) {
    dstream *s = call.board_texts[which];
    int32_t size = ds_tell(s);
    if (ds_seek(s, 0, DOS_SEEK_SET) != 0) {
        call.bundle_write_failed = 1;
        return;
    }
    uint8_t buf[4096];
    int32_t copied = 0;
    uint32_t got;
    while (copied < size && (got = ds_read(buf, sizeof buf, s)) > 0) {
        ds_write(buf, got, out);
        copied += int32_t(got);
    }
    if (copied != size) call.bundle_write_failed = 1;
    ds_seek(s, size, DOS_SEEK_SET);
}

bool board_text_file(board_text which, const char *name1, const char *file) {
    if (!board_text_present(which)) return false;
    dstream *f = packet_file_create(name1, file);
    if (!f) return false;
    board_text_copy(which, f);
    packet_file_close(f);
    return true;
}

void board_texts_close() {
    for (dstream *&s : call.board_texts) ds_closep(&s);
}
