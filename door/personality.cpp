// The door's two personalities, Tarnwick (TWK) and Brelland (BRL): which one
// a run takes.  The names and the version each shows are comm/product.h's.
#include "door/door.h"
#include "common/call_state.h"
#include "platform/dos.h"

// BRL needs a command-line argument (its text is never read) and a *.RA
// file in the working directory; everything else runs as TWK.
void choose_personality() {
    call.personality = PERSONALITY_TWK;
    if (call.arg_count < 1) return;
    dos_find f;
    if (dos_findfirst("*.RA", &f, DOS_ATTR_NORMAL) == 0) call.personality = PERSONALITY_BRL;
}
