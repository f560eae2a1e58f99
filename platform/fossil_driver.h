// The FOSSIL communications driver (INT 14h, revision 5 interface) as a
// plain call on a register record.  The stand-in answers the functions the
// door issues (01h-06h, 08h-0Eh, 10h, 13h, 1Bh) over POSIX descriptors:
//
//   FOSSIL_PORT<p>  (p = 0 for COM1) chooses the caller's line for port p:
//     stdio     read fd 0, write fd 1 (the default when unset)
//     fd:N      one inherited bidirectional descriptor N
//     PATH      a tty device (serial port or pty), put in raw 8-bit mode
//     telnet:fd:N, telnet:stdio
//               the same descriptors carrying a raw telnet connection: the
//               driver negotiates binary mode, echo and go-ahead suppression
//               and speaks telnet on them (telnet_codec.h, telnet_pump.h)
//   Port 255 is the local console only: no line is opened.
//
// Carrier detect (function 03h and the status returned by 01h, AL bit 7) is
// present until the peer closes or hangs up; on a tty it follows DCD where the
// device reports modem lines.  A port that cannot be opened makes function
// 04h answer something other than 1954h.  Transmitted bytes are queued and
// flushed before every wait for input, on 08h, before a child program runs
// and at exit.  05h leaves the line open (the carrier must survive a transfer
// program); 06h with AL=0 drops DTR (on a socket: shuts it down).
#pragma once
#include <cstdint>

struct fossil_regs {
    uint16_t ax, bx, cx, dx;
    uint16_t es, di;            // 1Bh: far address of the 19-byte info buffer
};

inline uint8_t reg_hi(uint16_t r) { return uint8_t(r >> 8); }
inline uint8_t reg_lo(uint16_t r) { return uint8_t(r & 0xFF); }
inline uint16_t reg_make(uint8_t hi, uint8_t lo) { return uint16_t(hi << 8 | lo); }

// INT 14h.
void fossil_interrupt(fossil_regs *r);

// Far pointers.  A real-mode program hands the driver segment:offset
// addresses; these map a near pointer to a segment:offset pair and back.
uint32_t far_address(void *p);                  // segment << 16 | offset
void *far_pointer(uint16_t segment, uint16_t offset);   // nullptr when unknown

// The descriptor a child program gets as its line (FOSSIL_LINE), -1 when the
// current port has no line, or no single two-way descriptor (stdio over two
// pipes).  Sends what is queued first.  Used by dos_spawn.  On a telnet line
// it is one end of a socketpair that a pump connects to the caller, until
// fossil_child_line_done, which dos_spawn calls once the child has ended
// (a hang-up meanwhile leaves the line without carrier).
int fossil_child_line_fd();
void fossil_child_line_done();
// While a child runs: true once the caller's line is gone (no line: never).
// Takes none of the child's bytes.  dos_spawn ends the child then.
bool fossil_child_line_lost();
// Sends everything still queued (before a child runs and at exit).
void fossil_flush_pending();

// Block calls, for a caller that would otherwise make one call per
// character: function 19h (write block: queues the bytes on the port while
// the carrier holds, returns how many were queued) and the teletype write
// of a whole text on the local screen (13h for each character).  False
// while a scripted driver replaces the interrupt: it answers the character
// calls only.
bool fossil_block_calls();
uint32_t fossil_write_block(uint16_t port, const uint8_t *bytes, uint32_t n);
void fossil_screen_write(const uint8_t *text, uint32_t n);

// Test hook: replaces the interrupt (a scripted driver), nullptr restores it.
void fossil_set_interrupt_hook(void (*hook)(fossil_regs *r));
// Test hook: every line closed (descriptors handed in stay open) and no
// port initialised, as at program start.
void fossil_reset();
