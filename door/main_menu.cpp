// The defaults screen with its Proceed? prompt, the main menu and the pack
// preamble.  Only a configured caller (saved-default marker present) sees
// his defaults and may choose Pack; everyone else must Configure first.
#include "door/door.h"
#include "bundle/bundle.h"
#include "comm/comm.h"
#include "comm/product.h"
#include "common/call_state.h"
#include "common/program_exit.h"
#include "common/text.h"
#include "config/caller_record.h"
#include "config/config.h"
#include "msgbase/msgbase.h"

// Takes the caller from his saved defaults through the menu loop to the point where messages can
// be selected. The Proceed answer travels in call.auto_pack: once set, main_menu takes Pack
// without drawing the menu or reading a key, so defaults_screen has to run first. Pack is the one
// choice that returns from the menu; Upload and Configure come back to it, and Quit ends the run.
// The summary file must already be open, which door_main sees to.
static bool configured() { return caller_has_defaults(&call.caller); }
static bool brl() { return call.personality == PERSONALITY_BRL; }

static void show_saved_preferences() {
    send_text("\r\n");
    uint16_t protocol = caller_protocol_code(&call.caller);
    uint16_t packer = caller_packer_code(&call.caller);
    if (protocol) send_fmt("\nDefault Protocol = %s", protocol_name(protocol));
    if (packer) send_fmt("     Compression Selected = %s", packer_name(packer));
}

// The default groups, four to a line, highlighted when they hold new mail;
// the summary gets the same layout with bare line feeds.
static void show_default_groups() {
    summary_printf("\n\nDefault Message Groups\n\n");
    send_text("\r\n");
    send_text("\n");
    send_text("Default Message Groups (highlighted groups currently have new messages)\r\n");
    send_text("\n");
    colour(0);
    int count = 0;
    for (int k = 0; k < AREA_COUNT; k++) {
        const area_entry &a = call.area_table[k];
        if (!a.tag[0] || !a.default_group) continue;
        char text[20];
        // Padding and cutting to 16 keeps the columns straight: four names and three gaps of 3
        // make a row of 73 characters.
        str_format(text, sizeof text, "%-16.16s", a.tag);
        summary_printf("%s", text);
        colour(a.new_count ? 1 : 0);
        send_text(text);
        if (++count % 4 == 0) {
            summary_printf("\n");
            send_text("\r\n");
        } else {
            summary_printf("   ");
            send_text("   ");
        }
    }
    colour(1);
    // A row left unfinished still needs its line end: 6 groups leave 2 over and get one here,
    // while 8 ended their last row inside the loop.
    if (count % 4) {
        summary_printf("\n");
        send_text("\r\n");
    }
}

static void proceed_prompt() {
    uint16_t waiting = 0;
    for (int k = 0; k < AREA_COUNT; k++)
        if (call.area_table[k].default_group) waiting = uint16_t(waiting + call.area_table[k].new_count);
    send_fmt("\r\n%d messages with Default Groups - Proceed? [& Logoff?] (Y/N/L) ", int16_t(waiting));
    uint8_t key = read_choice("NYL", true);
    if (key == 'N') {
        send_text("No\r");
    } else {
        call.start_prompt_skipped = 1;
        call.auto_pack = 1;
        call.start_message = call.scan_start;
        // L packs just as Y does; the flag also moves call_exit_code to 4 to 6 and makes door_main
        // lower DTR at the end.
        if (key == 'L') call.logoff_requested = 1;
        send_text(key == 'L' ? "Bye!\r\n" : "YES!\r\n");
    }
    send_text("\n");
}

void defaults_screen() {
    colour(33);
    if (configured()) {
        show_saved_preferences();
        show_default_groups();
    }
    colour(33);
    // Cleared before the prompt, where Y or L sets it; a caller without saved defaults is not
    // asked and so gets the drawn menu.
    call.auto_pack = 0;
    if (configured()) proceed_prompt();
}

// A menu entry: key letter in colour 35, the rest in 33, and 35 again.
static void menu_item(const char *key, const char *rest) {
    colour(35);
    send_text(key);
    colour(33);
    send_text(rest);
    colour(35);
}

static void draw_main_menu() {
    send_text("\n\r");
    send_text("\n");
    colour(44);
    colour(36);
    if (brl())
        send_fmt("\262\261\260\261\262  Brelland v %-4.4s  \262\261\260\261\262\r\n", door_version);
    else
        send_fmt("\262\261\260\261\262 Tarnwick v %-4.4s \262\261\260\261\262\r\n", door_version);
    send_text("\r\n");
    send_text("Pack your new mail here, read and answer it offline, and send\r\n");
    send_text("your replies back on your next call.\r\n");
    colour(33);
    colour(40);
    send_text("\r\n");
    // An entry's opening bracket is sent ahead of it, here for C and after that at the end of the
    // preceding text. Quit thus has its bracket whether or not Upload is shown, and a new entry
    // has to pass one on too.
    send_text("\n      [");
    if (configured()) {
        menu_item("C", "]onfigure Areas and Protocol\r\n      [");
        menu_item("P", "]ack Messages for Download\r\n      [");
    } else {
        // Without saved groups there is no Pack entry: say why, and how.
        menu_item("C", "]onfigure Areas and Protocol\r\n");
        colour(36);
        send_text("       (No Pack yet: choose C, then A and S, pick your groups and save them)\r\n      [");
    }
    if (configured() && call.current_port != LOCAL_PORT)
        menu_item("U", "]pload Your Response Mailbag\r\n\n      [");
    char quit[40];
    str_format(quit, sizeof quit, "]uit %s\r\n\n      ", product_name());
    menu_item("Q", quit);
}

// Exit code 2 reports a mailbag taken in, as call_exit_code does for an upload with nothing
// packed.
[[noreturn]] static void quit_door() {
    send_text("Quit!\r\n");
    send_colour_reset();
    exit_cleanup();
    program_exit(call.upload_done ? 2 : 0);
}

// configured() is asked again on each pass, so defaults saved under Configure make Pack available
// without leaving the loop.
void main_menu() {
    for (;;) {
        if (!call.auto_pack) draw_main_menu();
        colour(37);
        // U is taken even when its entry is not shown; upload_replies
        // itself turns a local caller away.
        uint8_t key = call.auto_pack ? 'P' : read_choice(configured() ? "QUCP" : "QUC", false);
        if (key == 'Q') quit_door();
        // Echoes the letter that the texts below complete, such as P with "ack Mail for Download";
        // a P supplied by auto_pack is shown the same way.
        send_fmt("%c", key);
        if (key == 'P') {
            send_text("ack Mail for Download\r\n");
            send_text("\n");
            return;
        }
        if (key == 'U') {
            send_text("pload MailBag\r\n");
            send_text("\n");
            upload_replies();
        } else {
            send_text("onfigure\r\n");
            send_text("\n");
            preferences_menu();
        }
    }
}

static void offer_mailbag_upload() {
    send_text("Do you have a Response Mailbag to Upload ? (Y/N) ");
    uint8_t key = read_choice("NY", true);
    send_fmt("%c\n", key);
    send_text("\r\n");
    if (key == 'Y') upload_replies();
}

static void send_count_line() {
    if (call.available_count >= 2)
        send_fmt("There are a Total of %d New Messages - %d Available to be Read by You\r\n",
                 int16_t(call.total_new), int16_t(call.available_count));
    else if (call.available_count == 1)
        send_text("There is only One New Message Available to be Read by You Now...\r\n");
    else
        send_text("There are *NO* New Messages Available to be Read by You Now...\r\n");
}

// An area whose accessible is 1 takes over its default_group value, so 1 becomes 0 for a group
// that is not a default; other values stay. This follows the menu because Configure may still
// change the defaults there. available_count is not recounted after the narrowing.
void pack_preamble() {
    colour(33);
    if (call.caller_baud != 0) offer_mailbag_upload();
    // From here on only the readable default groups are read in full.
    for (int k = 0; k < AREA_COUNT; k++)
        if (call.area_table[k].accessible == 1) call.area_table[k].accessible = call.area_table[k].default_group;
    summary_printf("\n\nMessages that you selected to read\n\n");
    send_text("\r\n");
    send_count_line();
    write_bundle_header();
    colour(36);
}
