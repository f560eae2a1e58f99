// The area selection dialog: the message allowance, the group questions and
// saving them as the caller's default.
#include "config/config.h"
#include "common/call_state.h"

void area_selection_dialog() {}
