// The run-time's normal exit: streams flushed and closed, then the end.
#include "common/program_exit.h"
#include "common/stream.h"
#include "platform/dos.h"

void program_exit(int code) {
    ds_close_all();
    dos_exit(code);
}
