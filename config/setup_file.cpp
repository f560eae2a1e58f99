// TWKSETUP.CFG, the sysop's settings, read once at start-up.
#include "config/config.h"
#include "common/call_state.h"

void read_setup_file() {}
