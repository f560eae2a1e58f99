// The BIOS pieces the door reads directly: the timer tick counter at
// 0040:006Ch, and the INT 15h / INT 21h register calls of the DESQview
// presence test.
#pragma once
#include <cstdint>

enum : uint32_t { BIOS_TICKS_PER_DAY = 1573040 };   // the counter wraps at midnight

// Ticks since local midnight, from the wall clock (so libfaketime drives it).
uint32_t bios_ticks();
// Test hook: a function that returns the counter instead, nullptr restores it.
void bios_set_tick_source(uint32_t (*source)());

struct x86_regs { uint16_t ax, bx, cx, dx, si, di; };

// INT 15h: the multitasker API calls (1022h, 110Bh, 1112h).
void bios_int15(x86_regs *r);
// INT 21h AX=2B01h CX=4445h DX=5351h: the DESQview presence test.  Without
// DESQview AL comes back FFh.  The setting DESQVIEW_VERSION ("2.26", or a
// raw word such as "0x0002") makes the stand-in report that version.
void dos_int21(x86_regs *r);
