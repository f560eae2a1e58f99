// The selection: the start prompt, the skip phase and the walk over the
// headers that exports every eligible message.
#include "msgbase/msgbase.h"
#include "common/call_state.h"

void select_messages() {}
