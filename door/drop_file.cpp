// The node, per-node file names, the drop file DORINFOn.DEF, the exit
// information EXITINFO.BBS and the caller's USERS.BBS record.
#include "door/door.h"
#include "common/call_state.h"
#include "common/text.h"

void determine_node() {}
void per_node_name(char *out, size_t size, const char *, const char *name) { str_copy(out, size, name); }
void exitinfo_name(char *out, size_t size) { str_copy(out, size, "EXITINFO.BBS"); }
void read_drop_file() {}
void read_exit_info() {}
void read_user_record() {}
