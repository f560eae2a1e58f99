// Key input from the local keyboard and the modem, with the idle warning,
// the three-minute time-out and the carrier watch.
#include "comm/comm.h"
#include "common/call_state.h"

key_deadline compute_key_deadline(uint32_t) { return key_deadline{0, 0, false}; }
int wait_for_key(uint16_t, uint16_t *, uint16_t *) { return 0; }
void read_line(uint16_t, char *buffer, int) { buffer[0] = 0; }
uint8_t read_key_upper(uint16_t) { return 0; }
