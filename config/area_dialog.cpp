// The area selection dialog: the message allowance, the group questions and
// saving the answers as the caller's default.  The answers become this
// call's selection at once (accessible and default_group); only a Yes to the
// save question writes them into the caller's record.
#include "config/caller_record.h"
#include "config/config.h"
#include "comm/comm.h"
#include "common/call_state.h"
#include "common/text.h"

static const char BLINK_BOLD[] = "\x1b[0;1;5m";
static const char BOLD_YELLOW[] = "\x1b[0;1;33m";

static void send_ansi_only(const char *sequence) {
    if (call.ansi_enabled) send_text(sequence);
}

static const char *speed_text(uint16_t baud) {
    switch (baud) {
    case 38400: return "At 38400 Baud, with ";
    case 19200: return "At 19200 Baud, with ";
    case 9600: return "At 9600 Baud, with ";
    case 4800: return "At 4800 Baud, with ";
    case 2400: return "At 2400 Baud, with ";
    case 1200: return "At 1200 Baud, with ";
    case 0: return "Local Access, with ";
    default: return "At 300 Baud, with ";
    }
}

// Sets message_limit from the speed and the minutes left and tells the
// caller.  The product is formed and shown in 32 bits before the cap.
static void announce_allowance() {
    colour(36);
    uint32_t allowance;
    if (call.privileged) {
        allowance = uint16_t(call.Limit);
        send_text("As SysOp, ");
    } else {
        // A negative minutes-left text would give a negative product that
        // slips past the cap and wraps to a huge limit: count it as none.
        int16_t minutes = leading_int16(call.line12);
        if (minutes < 0) minutes = 0;
        allowance = uint32_t(messages_per_minute(call.caller_baud)) * uint32_t(minutes);
        send_text(speed_text(call.caller_baud));
        send_fmt("%d Minutes Available, ", minutes);
    }
    send_fmt("You may Select up to %u Messages\r\n", unsigned(allowance));
    uint16_t limit = uint16_t(call.Limit);      // read signed, compared unsigned
    if (allowance > limit) {
        allowance = limit;
        if (call.Limit == 995)
            send_text("However, the Maximum Allowed for the \"VLT\" Response Program is 995\r\n");
        else
            send_fmt("However, the Maximum Allowed for on this board for VLT Response is %d\r\n", call.Limit);
    }
    call.message_limit = uint16_t(allowance);
    send_fmt("You May Select More, but you would receive only the first %u messages!\r\n",
             unsigned(call.message_limit));
}

static void send_no_default_note() {
    send_text("\r\nNOTE:  You do not currently have a default selection of groups saved.");
    send_text("\r\n       In order to save one for future use, you must Select from all");
    send_text("\r\n       groups and not from only groups with new mail.  If you do this");
    send_text("\r\n       now, in the future you will only have to accept your defaults,");
    send_text("\r\n       and the program will tell you how many new messages are waiting.");
    send_text("\r\n");
    send_text("\n");
}

// ALL for a caller with no saved groups packs nothing, and the main menu
// offers no Pack until he has saved some: he is told so, and how.
static void send_nothing_to_pack_note() {
    colour(35);
    send_text("\r\nNOTE:  ALL packs only the groups of your saved \"default\" selection, and you");
    send_text("\r\n       have none saved yet: there is nothing to pack, and the main menu has");
    send_text("\r\n       no Pack entry.  Choose Areas again, answer S to SELECT your groups,");
    send_text("\r\n       and save them as your \"default\": then you can Pack.");
    send_text("\r\n");
}

// The introduction of a selection; leaves the new-mail-only choice in
// start_prompt_skipped and every group open again as at the first run.
static void start_selection() {
    colour(35);
    if (!caller_has_defaults(&call.caller)) send_no_default_note();
    colour(31);
    send_text("Select Only from Groups with New Mail? (Y/N) ");
    uint8_t key = read_choice("YN", true);
    call.start_prompt_skipped = 0;
    if (key == 'Y') {
        colour(37);
        call.start_prompt_skipped = 1;
        send_text("Yes");
        colour(33);
    } else {
        send_text("NO");
    }
    colour(36);
    send_text("\r\n");
    send_text("\n");
    send_text("Do you want:");
    colour(33);
    for (int k = 0; k < AREA_COUNT; k++) {
        if (call.dialog_first_run) call.area_snapshot[k] = call.area_table[k].accessible;
        else call.area_table[k].accessible = call.area_snapshot[k];
    }
    call.dialog_first_run = 0;
}

static void ask_group(int k, uint16_t *total) {
    area_entry &a = call.area_table[k];
    bool new_only = call.start_prompt_skipped;
    if (new_only) {
        send_fmt("\r\nGroup %d - (", k);
        send_ansi_only(BLINK_BOLD);
        send_fmt("%d", int16_t(a.new_count));
        send_ansi_only(BOLD_YELLOW);
        send_text(" New) \"");
    } else {
        send_fmt("\r\nGroup %d - \"", k);
    }
    colour(31);
    send_text(a.short_name);
    colour(33);
    send_text("\" (Y/N/?) ? ");
    uint8_t key;
    while ((key = read_choice("YN?", true)) == '?') {
        send_fmt("\r\nArea Description is '%s' - Select? (Y/N) ", a.tag);
        send_text("\a");        // "?" is no answer: it gets the bell as well
    }
    if (key == 'N') {
        a.accessible = a.default_group = 0;
        send_text("NO");
        return;
    }
    colour(37);
    *total = uint16_t(*total + a.new_count);
    send_text("Yes");
    colour(33);
    if (new_only) {
        send_text(" (");
        send_ansi_only(BLINK_BOLD);
        send_fmt("%d", int16_t(*total));
        send_ansi_only(BOLD_YELLOW);
        send_text(" Selected)");
    }
    a.accessible = a.default_group = 1;
}

static void ask_groups() {
    uint16_t total = 0;
    for (int k = 0; k < AREA_COUNT; k++) {
        area_entry &a = call.area_table[k];
        if (!a.short_name[0] || !a.accessible || (call.start_prompt_skipped && a.new_count == 0)) {
            a.accessible = a.default_group = 0;
            continue;
        }
        ask_group(k, &total);
    }
}

int pack_default_groups() {
    caller_clear_areas(&call.caller);
    int count = 0;
    for (int k = 0; k < SAVED_AREAS; k++) {
        if (!call.area_table[k].default_group) continue;
        caller_set_area_bit(&call.caller, k);
        count++;
    }
    call.caller.area_flags[0] = uint16_t(call.caller.area_flags[0] | SAVED_DEFAULT_MARKER);
    return count;
}

static void offer_save() {
    colour(37);
    send_text("\r\n");
    send_text("\nSave these group selections as your \"default\"? (Y/N) ");
    if (read_choice("YN", true) == 'N') {
        send_text("NO");
    } else {
        send_text("Yes!");
        int count = pack_default_groups();
        // Logged only with the record written in place: a registration
        // writes its own line, a store that failed its own error.
        if (store_caller_record() == STORE_IN_PLACE)
            write_logf("TWK **CONFIG** User Selected %d Message Areas", count);
    }
    send_text("\r\n");
}

void area_selection_dialog() {
    send_text("\r\nRead ALL Groups Available to You or SELECT Groups? (A/S) ");
    uint8_t key = read_choice("AS", true);
    send_text(key == 'A' ? "ALL\r\n\n" : "Select\r\n\n");
    announce_allowance();
    // ALL keeps the selection as it is: the accessible groups that are
    // also default groups are packed.
    if (key == 'A') {
        if (!caller_has_defaults(&call.caller)) send_nothing_to_pack_note();
        return;
    }
    start_selection();
    ask_groups();
    offer_save();
}
