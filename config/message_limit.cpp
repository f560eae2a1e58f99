// The message limit: how many messages the caller's speed and minutes left
// allow in one bundle, capped to the setup file's Limit.  The area dialog
// announces the allowance; the call flow sets message_limit before the
// selection.
#include "config/config.h"
#include "common/call_state.h"
#include "common/text.h"

uint16_t messages_per_minute(uint16_t baud) {
    switch (baud) {
    case 38400: return 480;
    case 19200: return 240;
    case 9600: return 120;
    case 4800: return 60;
    case 2400: return 30;
    case 1200: return 15;
    case 300: return 5;
    case 0: return 60;
    default: return 5;
    }
}

int32_t message_allowance(uint16_t baud, int16_t minutes) {
    return int32_t(messages_per_minute(baud)) * minutes;
}

// Limit is kept signed as read but compares as an unsigned 16-bit number
// (-1 is 65535).  A negative allowance (minutes left below 0) is no messages.
uint16_t cap_message_limit(int32_t allowance) {
    uint16_t limit = uint16_t(call.Limit);
    if (allowance < 0) return 0;
    return uint32_t(allowance) > limit ? limit : uint16_t(allowance);
}

void compute_message_limit() {
    if (call.privileged) {
        call.message_limit = uint16_t(call.Limit);
        return;
    }
    call.message_limit = cap_message_limit(message_allowance(call.caller_baud, leading_int16(call.line12)));
}
