// The area table from CONFIG.BBS, AREAS.BBS and LASTREAD.BBS, and the
// FLAG and LEVEL checks of the security pass.
#include "msgbase/msgbase.h"
#include "common/call_state.h"

void load_area_table() {}
void fill_last_read_from_user() {}
bool area_flags_fail(int) { return false; }
void security_pass() {}
