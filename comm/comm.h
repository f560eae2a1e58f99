// Communications and console: the FOSSIL wrappers, caller output and the
// status line, key input with the idle time-out and the carrier watch, the
// orderly ends of a run, the system log, the environment tests and the
// opening of shared files.  The product's identity is comm/product.h's.
#pragma once
#include <cstdint>
#include <cstddef>
#include "platform/dos.h"

struct dstream;

/* fossil.cpp */
bool fossil_init(uint16_t port);
void fossil_start(uint16_t port);
void fossil_deinit(uint16_t port);
void fossil_lower_dtr(uint16_t port);
void fossil_flush_output(uint16_t port);
void fossil_purge_output(uint16_t port);
void fossil_purge_input(uint16_t port);
bool fossil_break_check(uint16_t port);
bool carrier_present(uint16_t port);
void fossil_get_info(uint16_t port);
uint16_t fossil_transmit(uint16_t port, uint8_t c);     // 01h: the line status
uint8_t fossil_receive(uint16_t port);                  // 02h
uint16_t fossil_peek(uint16_t port);                    // 0Ch: FFFFh when empty
uint16_t fossil_key_peek();                             // 0Dh
uint16_t fossil_key_read();                             // 0Eh: scan << 8 | char
void fossil_screen_putc(uint8_t c);                     // 13h
void show_startup_banner();     // steps 2 to 5 of the driver start-up
void release_port();            // flush and deinit before a transfer program
void retake_port();             // fossil_start after it, whatever its result

/* output.cpp */
void send_to_caller(uint16_t port, const char *text);
void send_ansi_attr(int16_t n);
void send_text(const char *text);                       // to current_port
void send_fmt(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void colour(int16_t n);         // send_ansi_attr(n) only when ansi_enabled
void screen_check();
// While held, a lost carrier silences what the caller is sent but lets the
// work go on (the import of an upload that arrived whole); letting go after
// such a loss ends the call as carrier_lost_exit does.
void hold_carrier_loss(bool hold);

/* status_line.cpp */
void draw_status_line();

/* input.cpp */
enum : int { KEY_REMOTE = 1, KEY_LOCAL = 2 };
struct key_deadline { uint32_t deadline; uint32_t warning; bool wrapped; };
key_deadline compute_key_deadline(uint32_t now);
int wait_for_key(uint16_t port, uint16_t *scan, uint16_t *ch);
void read_line(uint16_t port, char *buffer, int max);
uint8_t read_key_upper(uint16_t port);

/* exits.cpp */
[[noreturn]] void input_timeout_exit(uint16_t port, int code);
[[noreturn]] void carrier_lost_exit(uint16_t port, int reason);
void exit_cleanup();
void reset_local_colour();      // the closing step: the local screen's colour back to grey

/* system_log.cpp */
void open_system_log();
void close_system_log();        // the closing step: the log handle holds no buffer
void fill_month_names();
void format_log_line(char *out, size_t size, const dos_date &d, const dos_time &t, const char *text);
void write_log(const char *text);
void write_logf(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

/* environment.cpp */
bool sharing_available(const char *path);
void detect_desqview();
int share_mode();               // DOS_DENY_NONE with file sharing, else DOS_COMPAT

/* shared_file.cpp */
// An existing file by handle, with the sharing mode of share_mode(), and a
// stream on it; nullptr when either fails.
dstream *open_shared_file(const char *path, int access, const char *mode);
