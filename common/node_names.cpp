// Per-node file names from the call's node character.
#include "common/node_names.h"
#include "common/call_state.h"
#include "common/text.h"
#include <cstring>

// The "1" is looked for in the name only, counted from its end, so that a
// directory in front (SysOpOut may hold a "1") never moves it.
void per_node_name(char *out, size_t size, const char *dir, const char *name) {
    str_copy(out, size, dir ? dir : "");
    size_t name_at = strlen(out);
    str_append(out, size, name);
    char *one = strrchr(out + name_at, '1');
    if (one) *one = call.node_char;
}

// EXITINFO.BBS keeps its name on node 1; elsewhere the "O" before the dot
// becomes the node character (EXITINF3.BBS).
void exitinfo_name(char *out, size_t size) {
    if (call.node_char == '1') str_copy(out, size, "EXITINFO.BBS");
    else str_format(out, size, "EXITINF%c.BBS", call.node_char);
}
