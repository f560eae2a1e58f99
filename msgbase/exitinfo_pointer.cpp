// The two words of EXITINFO.BBS that carry the caller's new last-read
// pointer back to the BBS.  Kept apart from marks.cpp because the exit
// information's layout (door/exitinfo.h) and the Hudson layouts each name
// their own view of the USERS.BBS record.
#include "msgbase/msgbase.h"
#include "common/bytes.h"
#include "common/call_state.h"
#include "common/stream.h"
#include "door/exitinfo.h"
#include "platform/dos.h"

void write_exitinfo_last_read(uint16_t high) {
    dstream *f = call.exitinfo_file;
    if (!f) return;
    uint8_t w[2];
    put_le16(w, high);
    put_le16(call.exitinfo + EI_HIGH_MSG_READ, high);
    put_le16(call.exitinfo + EI_NEW_LAST_READ, high);
    if (ds_seek(f, EI_HIGH_MSG_READ, DOS_SEEK_SET) == 0) ds_write(w, 2, f);
    if (ds_seek(f, EI_NEW_LAST_READ, DOS_SEEK_SET) == 0) ds_write(w, 2, f);
    ds_flush(f);
}
