// The caller's configuration screen: areas, packer and protocol.
#include "config/config.h"
#include "common/call_state.h"

void preferences_menu() {}
