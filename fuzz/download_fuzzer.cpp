// The caller's keys through packing and download: the protocol menu, the
// retry question after a failed transfer, Save and Quit, the deferred and
// local cases.  Input: a state part (byte 0 flags, byte 1 packer code in
// bits 0-1 and protocol code in bits 2-3) and, after the separator, the
// keys.  The archivers and DSZ are in-process stand-ins.
#include "fuzz/fuzz_support.h"
#include "bundle/bundle.h"
#include "common/call_state.h"
#include "common/text.h"

enum : uint8_t {
    S_ANSI = 1, S_SYSOP = 2, S_LOCAL = 4, S_DEFER = 8, S_AUTO_PACK = 16, S_DSZ_OK = 32,
    S_LOCKBAUD = 64, S_SLOW = 128,
};

static void set_call(const std::string &state) {
    uint8_t flags = state.size() > 0 ? uint8_t(state[0]) : 0;
    uint8_t codes = state.size() > 1 ? uint8_t(state[1]) : 0x0E;
    call.ansi_enabled = flags & S_ANSI;
    call.privileged = (flags & S_SYSOP) != 0;
    call.caller_baud = flags & S_LOCAL ? 0 : flags & S_SLOW ? 2400 : 9600;
    call.current_port = flags & S_LOCAL ? LOCAL_PORT : 0;
    call.DEFER = (flags & S_DEFER) != 0;
    call.auto_pack = (flags & S_AUTO_PACK) != 0;
    call.LockBaud = (flags & S_LOCKBAUD) != 0;
    call.lastread_allowed = 1;
    call.caller.area_flags[12] = uint16_t((codes & 3) << 12 | (codes >> 2 & 3) << 14);
    call.selected_count = 3;
    str_copy(call.archive_base, sizeof call.archive_base, "BAT1MAIL");
    fuzz_fake_programs(flags & S_DSZ_OK ? 0 : 1);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::vector<std::string> parts = fuzz_parts(data, size, 2);
    fuzz_begin();
    for (const char *f : {"BAT1MAIL.VLT", "MAIL1IDX.VLT", "SUMMARY1.VLT", "AREAS1.VLT", "USER1.VLT"})
        fuzz_write(f, "x");
    fuzz_mkdir("TWK");
    fuzz_set_keys(parts[1]);
    fuzz_run([&] {
        set_call(parts[0]);
        pack_and_send();
    });
    return 0;
}
