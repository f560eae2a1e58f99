// The start-up tests of the surroundings: DOS file sharing (may other nodes
// share the base?) and the DESQview multitasker.
#include "comm/comm.h"
#include "common/call_state.h"

bool sharing_available(const char *) { return false; }
void detect_desqview() {}
int share_mode() { return call.sharing_enabled ? DOS_DENY_NONE : DOS_COMPAT; }
