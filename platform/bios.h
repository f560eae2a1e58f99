// The BIOS pieces the door reads directly: the timer tick counter at
// 0040:006Ch, and the INT 15h / INT 21h register calls of the DESQview
// presence test.
#pragma once
#include <cstdint>

enum : uint32_t { BIOS_TICKS_PER_DAY = 1573040 };   // the counter wraps at midnight

// Ticks since local midnight, from the wall clock (so libfaketime drives it)
// at the offset from UTC in force at the first read: a daylight-saving change
// during the run does not move the counter.
uint32_t bios_ticks();
// The counter at a UTC time (seconds and microseconds) seen at a fixed
// offset from UTC in seconds.
uint32_t bios_ticks_at(int64_t utc_seconds, uint32_t microseconds, int32_t utc_offset);
// Test hook: a function that returns the counter instead, nullptr restores it.
void bios_set_tick_source(uint32_t (*source)());
// The counter at a local time of day (seconds since midnight and the
// microseconds of the current second): seconds * 1573040 / 86400, rounded down.
uint32_t bios_ticks_of_day(uint32_t seconds, uint32_t microseconds);

struct x86_regs { uint16_t ax, bx, cx, dx, si, di; };

// INT 15h: the multitasker API calls (1022h, 110Bh, 1112h).  All are no-ops
// except AX=110Bh BX=0200h, which answers AX=0002h when DESQVIEW_INT15_2=1.
void bios_int15(x86_regs *r);
// INT 21h AX=2B01h CX=4445h DX=5351h: the DESQview presence test.  Without
// DESQview AL comes back FFh.  The setting DESQVIEW_VERSION ("2.26", or a
// raw word such as "0x0002" or "2") makes the stand-in answer AL=0 and BX =
// that version ("2.26" gives 021Ah).  Every other function answers AL=FFh.
void dos_int21(x86_regs *r);
