// What the download and the reply upload share around DSZ: the protocol
// tables' lookup, the flow-control word and the question after a failed
// transfer.
#include "bundle/bundle.h"
#include "comm/comm.h"
#include "common/call_state.h"

const transfer_protocol *find_protocol(const transfer_protocol *table, size_t n, uint8_t key) {
    for (size_t i = 0; i < n; i++)
        if (table[i].key == key) return &table[i];
    return nullptr;
}

// A locked modem speed, or a fast line, wants hardware flow control.
const char *flow_control_word() { return call.LockBaud || call.caller_baud > 2400 ? "both" : "on"; }

bool ask_try_again(const char *why) {
    colour(33);
    send_text("\r\n\a**ERROR** Executing transfer program!!!\r\n");
    if (why) send_text(why);
    colour(32);
    send_text("\r\nSelect Protocol and Try Again? (Y/n) ");
    uint8_t k = read_key_upper(call.current_port);
    if (k == 'N') {
        send_fmt("%c\r\n", k);
        return false;
    }
    send_text("\r\n");
    return true;
}
