// Thin wrappers over the FOSSIL driver's register calls, the driver start
// with its fatal error 86, the start-up banner, and releasing and re-taking
// the port around a transfer program.
//
// Each wrapper fills a fresh register record with AH = function, AL = its
// argument and DX = port, and nothing else.  Port 255 (a local call) is
// handed to the driver as it is for the housekeeping calls; only the
// carrier and ^C/^K questions are answered here without an interrupt.
#include "comm/comm.h"
#include "common/bytes.h"
#include "common/call_state.h"
#include "common/program_exit.h"
#include "common/text.h"
#include "platform/console.h"
#include "platform/fossil_driver.h"

enum : uint16_t { FOSSIL_SIGNATURE = 0x1954 };
enum : uint8_t { STATUS_CARRIER = 0x80 };
// fossil_info fields the door reads
enum : int { FI_SPEC_REV = 2, FI_DRIVER_REV = 3, FI_ID_OFFSET = 4, FI_ID_SEGMENT = 6 };

static uint16_t fossil_call(uint8_t function, uint8_t arg, uint16_t port) {
    fossil_regs r{};
    r.ax = reg_make(function, arg);
    r.dx = port;
    fossil_interrupt(&r);
    return r.ax;
}

bool fossil_init(uint16_t port) { return fossil_call(0x04, 0, port) == FOSSIL_SIGNATURE; }
void fossil_deinit(uint16_t port) { fossil_call(0x05, 0, port); }
void fossil_lower_dtr(uint16_t port) { fossil_call(0x06, 0, port); }
void fossil_flush_output(uint16_t port) { fossil_call(0x08, 0, port); }
void fossil_purge_output(uint16_t port) { fossil_call(0x09, 0, port); }
void fossil_purge_input(uint16_t port) { fossil_call(0x0A, 0, port); }

bool fossil_break_check(uint16_t port) {
    if (port == LOCAL_PORT) return false;
    return (fossil_call(0x10, 0x01, port) & 1) != 0;
}

bool carrier_present(uint16_t port) {
    if (port == LOCAL_PORT) return true;
    return (reg_lo(fossil_call(0x03, 0, port)) & STATUS_CARRIER) != 0;
}

void fossil_get_info(uint16_t port) {
    fossil_regs r{};
    r.ax = reg_make(0x1B, 0);
    r.cx = sizeof call.fossil_info;
    r.dx = port;
    uint32_t far = far_address(call.fossil_info);
    r.es = uint16_t(far >> 16);
    r.di = uint16_t(far);
    fossil_interrupt(&r);
}

uint16_t fossil_transmit(uint16_t port, uint8_t c) { return fossil_call(0x01, c, port); }
uint8_t fossil_receive(uint16_t port) { return reg_lo(fossil_call(0x02, 0, port)); }
uint16_t fossil_peek(uint16_t port) { return fossil_call(0x0C, 0, port); }

// The keyboard and screen functions take no port; DX stays 0.
uint16_t fossil_key_peek() { return fossil_call(0x0D, 0, 0); }
uint16_t fossil_key_read() { return fossil_call(0x0E, 0, 0); }
void fossil_screen_putc(uint8_t c) { fossil_call(0x13, c, 0); }

// Fatal error 86.  The first start of a run most likely found no driver; a
// later one (after a transfer program) most likely lost the modem.
[[noreturn]] static void fossil_start_failed() {
    const char text[] = "\n**FATAL ERROR 86** - Unable to Initialize FOSSIL Driver!\n";
    const char *cause = call.driver_started ? "\nProbable cause: Loss of Carrier Detect Signal on Modem!!\n\n"
                                            : "\nProbable cause: No FOSSIL Found or No Carrier Detected!!\n\n";
    con_stdout(text);
    con_stdout("\a");
    con_stdout(cause);
    if (call.log_handle >= 0) write_log("TWK ***ERROR*** Unable to Init FOSSIL Driver!");
    exit_cleanup();
    char both[160];
    str_format(both, sizeof both, "%s%s", text, cause);
    fatal_exit(86, both);
}

void fossil_start(uint16_t port) {
    if (!fossil_init(port)) fossil_start_failed();
    call.driver_started = 1;
    fossil_purge_output(port);
    fossil_purge_input(port);
}

// Copies the driver's identification string from the far pointer in
// fossil_info, at most 79 characters.
static void copy_fossil_id() {
    const uint8_t *fi = call.fossil_info;
    const char *id = static_cast<const char *>(
        far_pointer(get_le16(fi + FI_ID_SEGMENT), get_le16(fi + FI_ID_OFFSET)));
    str_copy(call.fossil_id, sizeof call.fossil_id, id ? id : "");
}

void show_startup_banner() {
    fossil_get_info(call.current_port);
    copy_fossil_id();
    // Sent whatever ansi_enabled says: every caller's screen is cleared.
    send_to_caller(call.current_port, "\x1b[0;1;33;40m\x1b[2J");
    con_printf("TWK Found Rev %d.%d FOSSIL Communications Driver\n\r\"%s\"\r\n(Enabled ",
               call.fossil_info[FI_SPEC_REV], call.fossil_info[FI_DRIVER_REV], call.fossil_id);
    if (call.current_port == LOCAL_PORT) con_stdout("Local Access)\n\n\r");
    else con_printf("Port = COM%d:)\n\n\r", int16_t(call.current_port + 1));
    if (call.dv_version != 0) con_printf("Desqview v %s was detected!\r\n\n", call.dv_version_text);
}

void release_port() {
    fossil_flush_output(call.current_port);
    fossil_deinit(call.current_port);
}

// Whatever the transfer program did, the driver must come back; failing
// that the run ends with error 86 and the carrier text.
// A transfer program ends a moment before the caller's does: the caller's
// receiver still reads the protocol's last bytes and would swallow the
// door's next text with them, so the door gives it time to finish first.
enum : uint32_t { TRANSFER_SETTLE_MS = 300 };

void retake_port() {
    dos_delay(TRANSFER_SETTLE_MS);
    fossil_start(call.current_port);
}
