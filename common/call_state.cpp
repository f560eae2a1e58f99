// The one call state of a run, and its start values.
#include "common/call_state.h"
#include <cstring>

call_state call;

void call_state_reset() {
    memset(&call, 0, sizeof call);
    call.node_char = '1';
    call.auto_points = 1;
    call.dialog_first_run = 1;
    call.log_handle = -1;
    call.Limit = 995;
    call.record_pos = -1;
    call.caller.point_number = POINT_UNASSIGNED;
    // " * Read by VLT *" with its first byte replaced by the length 15
    const char stamp[] = " * Read by VLT *";
    memcpy(call.read_stamp, stamp, sizeof stamp);
    call.read_stamp[0] = 15;
}
