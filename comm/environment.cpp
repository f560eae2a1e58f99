// The start-up tests of the surroundings: DOS file sharing (may other nodes
// share the base?) and the DESQview multitasker.  Both answers hold for the
// whole run; neither test can fail in a way the caller sees.
#include "comm/comm.h"
#include "common/call_state.h"
#include "common/text.h"
#include "platform/bios.h"
#include "platform/dos.h"

enum : uint32_t { SHARE_TEST_LENGTH = 500 };

// Without the file-sharing module the region lock fails.  The region is
// unlocked before the file is closed, so the test leaves no lock behind.
bool sharing_available(const char *path) {
    if ((dos_version() & 0xFF) < 3) return false;      // major version in the low byte
    if (path == nullptr) return false;
    int h = dos_open(path, DOS_READ);
    if (h < 0) return false;
    bool locked = dos_lock(h, 0, SHARE_TEST_LENGTH) == 0;
    if (locked) dos_unlock(h, 0, SHARE_TEST_LENGTH);
    dos_close(h);
    return locked;
}

static void int15(uint16_t ax, uint16_t bx, x86_regs *r) {
    *r = x86_regs{};
    r->ax = ax;
    r->bx = bx;
    bios_int15(r);
}

static void desqview_absent() {
    call.dv_version = 0;
    call.dv_version_text[0] = 0;
}

// The presence test is an invalid set-date request that DESQview answers.
// Version 2.00 reports itself as 0002h.  The INT 15h results are not used,
// except the 0002h answer that asks for the second 110Bh call.
void detect_desqview() {
    x86_regs r;
    int15(0x1022, 0x0000, &r);
    r = x86_regs{};
    r.ax = 0x2B01;
    r.cx = 0x4445;
    r.dx = 0x5351;
    dos_int21(&r);
    if ((r.ax & 0xFF) == 0xFF) return desqview_absent();
    uint16_t version = r.bx == 0x0002 ? 0x0200 : r.bx;
    if (int16_t(version) <= 0) return desqview_absent();
    int15(0x110B, 0x0200, &r);
    if (r.ax == 0x0002) int15(0x110B, 0x0002, &r);
    if (version > 0x0200) int15(0x1112, 0x0001, &r);
    call.dv_version = version;
    str_format(call.dv_version_text, sizeof call.dv_version_text, "%d.%d", version >> 8, version & 0xFF);
}

int share_mode() { return call.sharing_enabled ? DOS_DENY_NONE : DOS_COMPAT; }
