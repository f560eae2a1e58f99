// The caller's configuration screen: the areas to read (through the area
// selection dialog), the packer and the transfer protocol, and with a
// packet format offered the kind of mail packet.  Packer and protocol live
// in the top four bits of word 12 of area_flags, the kind in the byte after
// the name; each is stored at once, which registers a caller who has no
// record yet.
#include "config/config.h"
#include "config/caller_record.h"
#include "comm/comm.h"
#include "comm/product.h"
#include "common/call_state.h"
#include "common/text.h"
#include <cstring>

// Position in these tables is the two-bit code kept in a caller's record, so reordering entries
// would rename choices already stored. Entry 0 is empty; the screens here test for a zero code and
// send their own wording instead.
static const char *const protocol_names[4] = {"", "X-MODEM", "Y-MODEM", "Z-MODEM"};
static const char *const packer_names[4] = {"", "PKARC", "PKZIP", "LHARC"};

// The mask keeps an out-of-range code inside the four entries: 5 & 3 is 1, giving X-MODEM.
const char *protocol_name(uint16_t code) { return protocol_names[code & 3]; }
const char *packer_name(uint16_t code) { return packer_names[code & 3]; }

static bool brl() { return call.personality == PERSONALITY_BRL; }

// An entry: its key letter in colour 35, the rest of its text in colour 33.
static void menu_item(const char *key, const char *rest) {
    // Colour 33 is left on at the end, and choose_kind relies on that when it sends the rest of an
    // entry itself.
    colour(35);
    send_text(key);
    colour(33);
    send_text(rest);
}

// Codes are read from call.caller on every draw, so a choice just made shows as soon as the menu
// comes round again.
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
    // Protocol and packer are worded independently and joined on one line: codes 3 and 2 give
    // "Defaults are Z-MODEM with PKZIP", codes 0 and 2 give "No Protocol Selected with PKZIP".
    if (protocol) send_fmt("\nDefaults are %s", protocol_name(protocol));
    else send_text("\nNo Protocol Selected");
    if (packer) send_fmt(" with %s", packer_name(packer));
    else send_text(" and No Packer Selected");
    // The offered kind is shown, not the stored one, so a stored QWK choice goes unmentioned while
    // the board has no QWK id.
    uint8_t kind = caller_offered_kind();
    if (kind != PACKET_BUNDLE) send_fmt(" in %s Packets", packet_kind_name(kind));
    send_text("\r\n");
    send_text("\n  [");
    menu_item("A", "]reas to Read Selection\r\n  [");
    menu_item("P", "]acking Method Select\r\n  [");
    // Each entry's text ends with the opening bracket of the next one. T is therefore written
    // twice: with the bracket when K follows, without it when T is the last of the group.
    if (packet_kinds_offered()) {
        menu_item("T", "]ransfer Protocol Select\r\n  [");
        menu_item("K", "]ind of Mail Packet\r\n");
    } else {
        menu_item("T", "]ransfer Protocol Select\r\n");
    }
    send_text("\n  [");
    menu_item("M", brl() ? "]ain BRL Menu\r\n" : "]ain Tarnwick Menu\r\n");
    send_text("\n    ");
    colour(37);
}

static void choose_packer() {
    // preferences_menu has already echoed the P that begins this word.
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
    // read_choice returns only listed keys, so the last case is L. Z gives code 2, stored as
    // 0x2000 in word 12, with the area and protocol bits kept. No key here yields 0, so a packer
    // once chosen can be changed but not cleared.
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
    // S falls to code 0, which clears an earlier default; Z gives 3, or 0xC000 in word 12.
    caller_set_protocol_code(&call.caller, key == 'Z' ? 3 : key == 'Y' ? 2 : key == 'X' ? 1 : 0);
    store_caller_record();
    protocol = caller_protocol_code(&call.caller);
    if (protocol) send_fmt("Protocol -=> %s\n", protocol_name(protocol));
    else send_text("Selected at download time\n");
    send_text("\r\n");
}

// A kind as the choice's screens name it; its first letter is its key.
static void kind_text(uint8_t kind, char *out, size_t size) {
    if (kind == PACKET_QWK) str_format(out, size, "QWK Packet alone (%s.QWK)", call.qwk_id);
    else if (kind == PACKET_BLUEWAVE)
        str_format(out, size, "Blue Wave Packet alone (%s.SU0, %s.MO0... by the day)", call.qwk_id, call.qwk_id);
    else str_format(out, size, "Normal %s Bundle (QWK Packet inside)", product_short());
}

static void choose_kind() {
    static const uint8_t kinds[] = {PACKET_BUNDLE, PACKET_QWK, PACKET_BLUEWAVE};
    // Three one-letter keys and a terminator fill keys exactly, so a fourth kind needs a larger
    // array. The zero fill lets strlen find the next free slot and keeps the string terminated.
    char text[96], keys[4] = {};
    send_text("ind of Mail Packet\r\n");
    send_text("\n");
    send_text("\n");
    kind_text(caller_offered_kind(), text, sizeof text);
    send_fmt("Current Mail Packet: %s\n", text);
    send_text("\r\n");
    send_text("Please select the kind of mail packet you want:\r\n");
    send_text("\n");
    colour(33);
    for (uint8_t kind : kinds) {
        // The bundle is always offered, so keys holds at least N and read_choice has a key to wait
        // for. With a QWK id but no BlueWave line, keys becomes "NQ".
        if (!packet_kind_offered(kind)) continue;
        kind_text(kind, text, sizeof text);
        char key[2] = {text[0], 0};
        keys[strlen(keys)] = text[0];
        send_text("  [");
        menu_item(key, "]");
        send_text(text + 1);
        send_text("\r\n");
    }
    send_text("\n");
    uint8_t key = read_choice(keys, false);
    // Any answer replaces the stored kind, including one kept from a time when the board still
    // offered it.
    call.caller.packet_kind = key == 'Q' ? PACKET_QWK : key == 'B' ? PACKET_BLUEWAVE : PACKET_BUNDLE;
    store_caller_record();
    if (call.caller.packet_kind == PACKET_BUNDLE) send_fmt("Mail Packet -=> %s Bundle\n", product_short());
    else send_fmt("Mail Packet -=> %s Packet\n", packet_kind_name(call.caller.packet_kind));
    send_text("\r\n");
}

void preferences_menu() {
    for (;;) {
        draw_preferences_screen();
        // K is accepted only under the condition that draws its entry. The closing else below
        // takes T alone, so a new key needs its own branch before it.
        uint8_t key = read_choice(packet_kinds_offered() ? "MAPTK" : "MAPT", false);
        if (key == 'M') {
            send_text("Main Menu\r\n");
            colour(37);
            return;
        }
        // The dialogs' first texts lack their initial letter and depend on this echo; M returned
        // earlier with its full title.
        send_fmt("%c", key);
        if (key == 'A') {
            send_text("reas to Read\r\n");
            send_text("\n");
            area_selection_dialog();
        } else if (key == 'P') {
            choose_packer();
        } else if (key == 'K') {
            choose_kind();
        } else {
            choose_protocol();
        }
    }
}
