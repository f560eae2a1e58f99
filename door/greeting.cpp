// The welcome: the greeting line, the message range, and then one of the
// introduction (a first-time caller), the confirmation question (a known
// caller, when the BBS passed arguments) or the fast-access line.
#include "door/door.h"
#include "comm/comm.h"
#include "comm/product.h"
#include "common/call_state.h"
#include "common/program_exit.h"
#include "config/caller_record.h"

static const char *const introduction_lines[] = {
    "messages and then read them later at your convenience!\r\n\n",
    "You may use \"VLT\" Offline Reader/Editor to read and\r\n",
    "reply, and then return messages using this program\r\n",
    "on your next call.  The filename is VLT?\?SDS.ZIP\r\n",
    "('?\?' is replaced by current VLT release version #)\r\n",
    "Other versions are available - contact your SysOp!\r\n",
    "\n",
};

static void welcome_lines() {
    colour(36);
    send_fmt("\r\n>> %s %s << - Welcome, %s!", product_name(), door_version, call.first_name);
    uint16_t point = call.caller.point_number;
    if (point != 0 && point != POINT_UNASSIGNED && call.Point == 0)
        send_fmt("  You are Point %d", int16_t(point));
    send_text("\r\n\n");
    send_fmt("Low Message = %d; High Message = %d\r\nNew Messages for you Start at %d\r\n",
             int16_t(call.low_message), int16_t(call.high_message), int16_t(call.start_message));
}

// "Do you want to use ...?" until Y or N; the key is echoed with echo_fmt.
// N ends the run as an ordinary call with exit code 0.
static void ask_to_use_door(const char *echo_fmt) {
    send_fmt("Do you want to use the %s (Y/N) ? ", product_name());
    uint8_t key;
    while ((key = read_key_upper(call.current_port)) != 'Y' && key != 'N') send_text("\a");
    send_fmt(echo_fmt, key);
    if (key == 'Y') return;
    send_colour_reset();
    exit_cleanup();
    program_exit(0);
}

static void introduction() {
    colour(33);
    send_fmt("%s (%s) allows you to download\r\n", product_name(), product_short());
    for (const char *line : introduction_lines) send_text(line);
    ask_to_use_door("%c");
    send_text("\r\n\nYou can read 'public' messages for the public groups and any\r\n");
    send_text("private groups to which you belong, plus all your private mail.\r\n\n");
    // A first-time bundle begins no earlier than the 80% message.
    if (call.pct80_message > call.start_message) call.start_message = call.pct80_message;
}

// The BBS asks for the confirmation by passing arguments: one in TWK, two in
// BRL (where the first one is what allows BRL at all).
static bool confirmation_wanted() {
    int needed = call.personality == PERSONALITY_BRL ? 2 : 1;
    return call.arg_count >= needed;
}

void greet_caller() {
    welcome_lines();
    bool configured = caller_has_defaults(&call.caller);
    if (!call.privileged && !configured) introduction();
    else if (!call.privileged && confirmation_wanted()) ask_to_use_door("%c\r\n");
    else send_fmt("%s Fast Access...\r\n\n", product_short());
}
