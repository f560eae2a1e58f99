// XORIGIN.VLT's first line, for the user record's check and the origin
// line of an echo reply.
#include "offline/offline.h"
#include "common/stream.h"
#include "platform/dos.h"

bool read_origin_file(char *line, size_t size) {
    dos_find f;
    dstream *in = dos_findfirst("XORIGIN.VLT", &f, DOS_ATTR_NORMAL) == 0 ? ds_open("XORIGIN.VLT", "rt") : nullptr;
    if (!in) return false;
    size_t n = size < size_t(XORIGIN_LINE_MAX) + 1 ? size : size_t(XORIGIN_LINE_MAX) + 1;
    if (!ds_gets(line, int(n), in)) line[0] = 0;
    ds_close(in);
    return true;
}
