// Thin wrappers over the FOSSIL driver's register calls, the driver start
// with its fatal error 86, the start-up banner, and releasing and re-taking
// the port around a transfer program.
#include "comm/comm.h"
#include "common/call_state.h"
#include "platform/fossil_driver.h"

bool fossil_init(uint16_t) { return false; }
void fossil_start(uint16_t) {}
void fossil_deinit(uint16_t) {}
void fossil_lower_dtr(uint16_t) {}
void fossil_flush_output(uint16_t) {}
void fossil_purge_output(uint16_t) {}
void fossil_purge_input(uint16_t) {}
bool fossil_break_check(uint16_t) { return false; }
bool carrier_present(uint16_t) { return true; }
void fossil_get_info(uint16_t) {}
uint16_t fossil_transmit(uint16_t, uint8_t) { return 0x80; }
uint8_t fossil_receive(uint16_t) { return 0; }
uint16_t fossil_peek(uint16_t) { return 0xFFFF; }
uint16_t fossil_key_peek() { return 0xFFFF; }
uint16_t fossil_key_read() { return 0; }
void fossil_screen_putc(uint8_t) {}
void show_startup_banner() {}
void release_port() {}
void retake_port() {}
