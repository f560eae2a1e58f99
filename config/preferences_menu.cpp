// The caller's configuration screen: the areas to read (through the area
// selection dialog), the packer and the transfer protocol.  Packer and
// protocol live in the top four bits of word 12 of area_flags and are stored
// at once, which registers a caller who has no record yet.
#include "config/config.h"
#include "config/caller_record.h"
#include "comm/comm.h"
#include "comm/product.h"
#include "common/call_state.h"

static const char *const protocol_names[4] = {"", "X-MODEM", "Y-MODEM", "Z-MODEM"};
static const char *const packer_names[4] = {"", "PKARC", "PKZIP", "LHARC"};

const char *protocol_name(uint16_t code) { return protocol_names[code & 3]; }
const char *packer_name(uint16_t code) { return packer_names[code & 3]; }

static bool brl() { return call.personality == PERSONALITY_BRL; }

// An entry: its key letter in colour 35, the rest of its text in colour 33.
static void menu_item(const char *key, const char *rest) {
    colour(35);
    send_text(key);
    colour(33);
    send_text(rest);
}

static void draw_preferences_screen() {
    uint16_t protocol = caller_protocol_code(&call.caller);
    uint16_t packer = caller_packer_code(&call.caller);
    send_text("\r\n");
    send_text("\n");
    colour(44);
    colour(36);
    send_fmt("\262\261\260\261\262 %s Configuration \262\261\260\261\262", product_short());
    colour(33);
    colour(40);
    send_text("\r\n");
    if (protocol) send_fmt("\nDefaults are %s", protocol_name(protocol));
    else send_text("\nNo Protocol Selected");
    if (packer) send_fmt(" with %s", packer_name(packer));
    else send_text(" and No Packer Selected");
    send_text("\r\n");
    send_text("\n  [");
    menu_item("A", "]reas to Read Selection\r\n  [");
    menu_item("P", "]acking Method Select\r\n  [");
    menu_item("T", "]ransfer Protocol Select\r\n");
    send_text("\n  [");
    menu_item("M", brl() ? "]ain BRL Menu\r\n" : "]ain Tarnwick Menu\r\n");
    send_text("\n    ");
    colour(37);
}

static void choose_packer() {
    send_text("acking Method\r\n");
    send_text("\n");
    send_text("\n");
    uint16_t packer = caller_packer_code(&call.caller);
    if (packer) send_fmt("Current Packer Selected is %s\n", packer_name(packer));
    else send_text("No Default Packer has been Selected\n");
    send_text("\r\n");
    send_text("Please select from the following compaction techniques:\r\n");
    send_text("\n");
    colour(33);
    send_text("  PK[");
    menu_item("Z", "]ip (best!)\r\n  PK[");
    menu_item("A", "]rc (good)\r\n  [");
    menu_item("L", "]HArc (slow!)\r\n");
    send_text("\n");
    uint8_t key = read_choice("AZL", false);
    caller_set_packer_code(&call.caller, key == 'A' ? 1 : key == 'Z' ? 2 : 3);
    store_caller_record();
    send_fmt("Compression -=> %s\n", packer_name(caller_packer_code(&call.caller)));
    send_text("\r\n");
}

static void choose_protocol() {
    // With the echoed T the caller sees "Ttransfer": sent exactly so.
    send_text("transfer Protocol\r\n");
    send_text("\n");
    send_text("\n");
    uint16_t protocol = caller_protocol_code(&call.caller);
    if (protocol) send_fmt("Default Protocol is Currently Set to %s\n", protocol_name(protocol));
    else send_text("Currently, No Default Protocol is Selected\n");
    send_text("\r\n");
    send_text("Please select from the following transfer protocols:\r\n");
    send_text("\n");
    colour(33);
    send_text("  [");
    menu_item("X", "]modem (slow!)\r\n  [");
    menu_item("Y", "]modem (better)\r\n  [");
    menu_item("Z", "]modem (best!)\r\n  [");
    menu_item("S", "]elect later\r\n");
    send_text("\n");
    uint8_t key = read_choice("ZYXS", false);
    caller_set_protocol_code(&call.caller, key == 'Z' ? 3 : key == 'Y' ? 2 : key == 'X' ? 1 : 0);
    store_caller_record();
    protocol = caller_protocol_code(&call.caller);
    if (protocol) send_fmt("Protocol -=> %s\n", protocol_name(protocol));
    else send_text("Selected at download time\n");
    send_text("\r\n");
}

void preferences_menu() {
    for (;;) {
        draw_preferences_screen();
        uint8_t key = read_choice("MAPT", false);
        if (key == 'M') {
            send_text("Main Menu\r\n");
            colour(37);
            return;
        }
        send_fmt("%c", key);
        if (key == 'A') {
            send_text("reas to Read\r\n");
            send_text("\n");
            area_selection_dialog();
        } else if (key == 'P') {
            choose_packer();
        } else {
            choose_protocol();
        }
    }
}
