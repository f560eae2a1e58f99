// The sysop's status line on the bottom row of the local screen.
#include "comm/comm.h"
#include "common/call_state.h"

void draw_status_line() {}
