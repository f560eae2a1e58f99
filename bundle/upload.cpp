// Receiving the caller's reply bundle through DSZ into \TWK.
#include "bundle/bundle.h"
#include "common/call_state.h"

bool upload_name_valid(const char *) { return false; }
void upload_replies() {}
