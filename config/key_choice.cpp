// One-key prompts: read keys until one of the listed keys arrives, answering
// every other key with a bell.  Shared by the menus and dialogs of the door.
#include "config/config.h"
#include "comm/comm.h"
#include "common/call_state.h"
#include "common/program_exit.h"
#include <cstring>

enum : uint8_t { KEY_CTRL_C = 3 };

uint8_t read_choice(const char *keys, bool ctrl_c_ends) {
    for (;;) {
        uint8_t key = read_key_upper(call.current_port);
        if (key != 0 && std::strchr(keys, key)) return key;
        // The run-time's exit only: the door's own clean-up is skipped, so
        // the bundle files made so far stay on disk.
        if (ctrl_c_ends && key == KEY_CTRL_C) program_exit(255);
        send_text("\a");
    }
}
