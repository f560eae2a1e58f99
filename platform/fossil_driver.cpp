// Placeholder: the FOSSIL stand-in is being written.
#include "platform/fossil_driver.h"
void fossil_interrupt(fossil_regs *r) { r->ax = 0; }
uint32_t far_address(void *) { return 0; }
void *far_pointer(uint16_t, uint16_t) { return nullptr; }
int fossil_child_line_fd() { return -1; }
void fossil_flush_pending() {}
void fossil_set_interrupt_hook(void (*)(fossil_regs *)) {}
