// The caller's offline commands, whatever format carried them: groups
// added and dropped as the area dialog would have him choose them (only
// groups he may read), this call's selection changed at once and saved as
// his default the way the dialog saves it, once all the packets are read;
// a group's pointer moved where the base keeps one per group, once, after
// all its commands (each move reads the base's index).  He sees
// what changed against his groups before the first command (a reader that
// drops every group and adds back those it keeps changes only the rest)
// and what was refused; SYSTEM.LOG a line.
#include "offline/reply.h"
#include "offline/offline.h"
#include "comm/comm.h"
#include "common/call_state.h"
#include "config/caller_record.h"
#include "config/config.h"
#include "msgbase/msgbase.h"

namespace {

const char *const refusal_text[GROUP_REFUSALS] = {
    "Group commands refused (no such group, or not open to you): %u\r\n",
    "Group commands refused (group 200 cannot be kept as a default): %u\r\n",
    "Group commands refused (not understood): %u\r\n",
    "Group pointers not moved (this board keeps one pointer for all groups): %u\r\n",
    "Group pointers not moved (the message base's index or your last-read record could not be used): %u\r\n",
};

static_assert(sizeof group_tally{}.before == AREA_COUNT && sizeof group_tally{}.move_wanted == AREA_COUNT,
              "a flag for every area");

void add_group(int area) {
    call.area_table[area].accessible = 1;
    call.area_table[area].default_group = 1;
    start_for_group(area);
}

// The pointer a command asks for, kept for the end where the base keeps
// one per group.
void want_pointer(const group_command &c, group_tally *t) {
    if (!lastread_switch_on()) {
        t->refused[GROUP_NO_POINTERS]++;
        return;
    }
    t->move_wanted[c.area] = 1;
    t->move[c.area] = c;
}

void move_pointer(const group_command &c, group_tally *t) {
    uint16_t pointer = c.value;
    if ((c.pointer == POINTER_FROM_END && !pointer_before_last(c.area, c.value, &pointer)) ||
        !set_group_pointer(c.area, pointer))
        t->refused[GROUP_POINTER_FAILED]++;
    else
        t->moved++;
}

}  // namespace

void take_group_command(const group_command &c, group_tally *t) {
    if (!t->any)
        for (int k = 0; k < AREA_COUNT; k++) t->before[k] = uint8_t(call.area_table[k].default_group != 0);
    t->any = true;
    if (c.op == GROUP_BAD) {
        t->refused[GROUP_NOT_UNDERSTOOD]++;
        return;
    }
    if (c.op == GROUP_DROP_ALL) {
        for (int k = 1; k < AREA_COUNT; k++) call.area_table[k].default_group = 0;
        return;
    }
    if (!offline_area_rules(c.area).readable) {
        t->refused[GROUP_NOT_OPEN]++;
        return;
    }
    if (c.op == GROUP_DROP) {
        call.area_table[c.area].default_group = 0;
        return;
    }
    if (c.op == GROUP_ADD && c.area >= SAVED_AREAS) {
        t->refused[GROUP_NOT_KEPT]++;
        return;
    }
    if (c.op == GROUP_ADD) add_group(c.area);
    if (c.op == GROUP_RESET || c.pointer != POINTER_KEPT) want_pointer(c, t);
}

void finish_group_commands(const group_tally &taken) {
    if (!taken.any) return;
    group_tally t = taken;
    for (int k = 0; k < AREA_COUNT; k++)
        if (t.move_wanted[k]) move_pointer(t.move[k], &t);
    unsigned added = 0, dropped = 0, refused = 0;
    for (int k = 0; k < AREA_COUNT; k++) {
        bool now = call.area_table[k].default_group != 0;
        added += now && !t.before[k];
        dropped += !now && t.before[k];
    }
    for (unsigned n : t.refused) refused += n;
    bool changed = added || dropped;
    store_result stored = STORE_IN_PLACE;
    if (changed) {
        pack_default_groups();
        stored = store_caller_record();
    }
    colour(36);
    send_fmt("Groups added: %u, dropped: %u\r\n", added, dropped);
    if (t.moved) send_fmt("Group pointers moved: %u\r\n", t.moved);
    for (int i = 0; i < GROUP_REFUSALS; i++)
        if (t.refused[i]) send_fmt(refusal_text[i], t.refused[i]);
    if (stored == STORE_NOT_SAVED)
        send_text("Your groups hold for this call only: they could not be saved (try again later)\r\n");
    colour(32);                 // as the upload left it
    write_logf("TWK **CONFIG** Groups from the reader: %u added, %u dropped, %u pointers moved, %u refused%s",
               added, dropped, t.moved, refused, stored == STORE_NOT_SAVED ? " - not saved" : "");
}
