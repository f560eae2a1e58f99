// Opening the BBS's shared files: by handle, deny-none when file sharing
// works (other nodes and the BBS may have them open), then a stream on it.
#include "comm/comm.h"
#include "common/stream.h"
#include "platform/dos.h"

dstream *open_shared_file(const char *path, int access, const char *mode) {
    int h = dos_open(path, access | share_mode());
    if (h < 0) return nullptr;
    dstream *s = ds_fdopen(h, mode);
    if (!s) dos_close(h);
    return s;
}
