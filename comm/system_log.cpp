// SYSTEM.LOG: opened for append at start-up (it must exist), one dated line
// per event.
#include "comm/comm.h"
#include "common/call_state.h"

void open_system_log() {}
void fill_month_names() {}
void format_log_line(char *out, size_t size, const dos_date &, const dos_time &, const char *) { if (size) out[0] = 0; }
void write_log(const char *) {}
void write_logf(const char *, ...) {}
