// The door's two personalities, Tarnwick (TWK) and Brelland (BRL): which one
// a run takes, and the names and version each shows.
#include "door/door.h"
#include "common/call_state.h"
#include "platform/dos.h"

const char door_version[] = "1.20";

// BRL needs a command-line argument (its text is never read) and a *.RA
// file in the working directory; everything else runs as TWK.
void choose_personality() {
    call.personality = PERSONALITY_TWK;
    if (call.arg_count < 1) return;
    dos_find f;
    if (dos_findfirst("*.RA", &f, DOS_ATTR_NORMAL) == 0) call.personality = PERSONALITY_BRL;
}

const char *product_name() { return call.personality == PERSONALITY_BRL ? "Brelland" : "Tarnwick"; }
const char *product_short() { return call.personality == PERSONALITY_BRL ? "BRL" : "TWK"; }
