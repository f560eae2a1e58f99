// The defaults screen with its Proceed? prompt, the main menu and the pack
// preamble.
#include "door/door.h"
#include "common/call_state.h"

void defaults_screen() {}
void main_menu() {}
void pack_preamble() {}
