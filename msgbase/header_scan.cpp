// MSGHDR.BBS at start-up, the default start message, the header scan with
// its listings, and the message limit.
#include "msgbase/msgbase.h"
#include "common/call_state.h"

void read_message_range() {}
void compute_default_start() {}
void header_scan() {}
uint16_t messages_per_minute(uint16_t) { return 5; }
void compute_message_limit() {}
