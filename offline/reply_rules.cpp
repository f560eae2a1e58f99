// Who may post where from a reply packet: the rules the reply import holds
// every format's replies to, and that a packet tells the caller's reader
// beforehand where its format can (Blue Wave's area flags).
#include "offline/reply.h"
#include "common/call_state.h"
#include "msgbase/hudson.h"
#include "msgbase/msgbase.h"

bool reply_area_open(int area) {
    return area >= 1 && area <= CFG_AREA_COUNT && call.area_table[area].short_name[0] && !area_flags_fail(area) &&
           area_level_passes(area);
}

bool reply_may_post(int area) { return reply_area_open(area) && area != netmail_area(); }

// An echo area's mail goes to every system of the network, whatever its
// private bit says there: a letter meant for one reader is no echomail.
// Netmail is private by nature.
bool reply_private_allowed(int area) { return area == netmail_area() || !area_is_echo(area); }
