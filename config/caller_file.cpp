// TWK_CONF.SYS: the caller's lookup, loading his defaults, registering new
// callers and writing his record back.
#include "config/config.h"
#include "common/call_state.h"

void load_caller_record() {}
int32_t find_caller(const char *) { return -1; }
void insert_new_caller() {}
void store_caller_record() {}
