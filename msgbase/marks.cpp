// The received marks in MSGHDR.BBS and MSGTOIDX.BBS, and the closing update
// of the last-read pointers.
#include "msgbase/msgbase.h"
#include "common/call_state.h"

void mark_message() {}
void last_read_step() {}
void update_last_read() {}
