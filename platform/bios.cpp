// Placeholder: the BIOS stand-in is being written.
#include "platform/bios.h"
uint32_t bios_ticks() { return 0; }
void bios_set_tick_source(uint32_t (*)()) {}
void bios_int15(x86_regs *) {}
void dos_int21(x86_regs *r) { r->ax = uint16_t(r->ax | 0xFF); }
