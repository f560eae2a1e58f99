// The orderly ends of a run: input time-out, carrier loss, and the clean-up
// every orderly end runs before it exits.
#include "comm/comm.h"
#include "common/call_state.h"
#include "common/program_exit.h"

void input_timeout_exit(uint16_t, int code) { program_exit(code); }
void carrier_lost_exit(uint16_t, int reason) { program_exit(100 + reason); }
void exit_cleanup() {}
