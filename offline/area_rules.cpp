// What the caller may do in each area: read it, have it packed, post in
// it.  The packets tell his reader (QWK's TOREADER.EXT, Blue Wave's area
// flags), and the reply import refuses what they mark read-only.
#include "offline/offline.h"
#include "common/call_state.h"
#include "msgbase/hudson.h"
#include "msgbase/msgbase.h"

static bool area_open_to_caller(int area) {
    return area >= 1 && area <= CFG_AREA_COUNT && call.area_table[area].short_name[0] && !area_flags_fail(area) &&
           area_level_passes(area);
}

area_rules offline_area_rules(int area) {
    area_rules r = {};
    if (area < 1 || area > CFG_AREA_COUNT) return r;
    r.readable = area_open_to_caller(area);
    r.subscribed = r.readable && call.area_table[area].default_group;
    r.netmail = area == netmail_area();
    r.echo = !r.netmail && area_is_echo(area);
    r.writable = r.readable && (!r.netmail || call.Netmail);
    r.private_allowed = !r.echo;
    return r;
}
