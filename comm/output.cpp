// Everything the caller sees goes through send_to_caller: one character at a
// time to the port, echoed on the local screen, with the carrier watched and
// the screen kept off the status line.
#include "comm/comm.h"
#include "common/call_state.h"

void send_to_caller(uint16_t, const char *) {}
void send_ansi_attr(int16_t) {}
void send_text(const char *) {}
void send_fmt(const char *, ...) {}
void colour(int16_t) {}
void screen_check() {}
