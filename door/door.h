// Door call control: the entry and the fixed order of a call, the drop
// file, the exit information, the caller's user record, the defaults screen
// and the main menu.
#pragma once
#include <cstdint>
#include <cstddef>

struct dstream;

/* call_flow.cpp */
int door_main(int argc, char **argv);
void compute_80_percent_mark();
int call_exit_code();           // the exit code of a call's ordinary end (0 to 6)
void send_colour_reset();       // "\x1b[0;37;40m" when ansi_enabled, before an orderly exit

/* greeting.cpp */
void greet_caller();

/* personality.cpp */
extern const char door_version[];   // "1.20", shown on screen and in the bundle
void choose_personality();      // BRL with an argument and a *.RA file, else TWK
const char *product_name();     // "Tarnwick" or "Brelland"
const char *product_short();    // "TWK" or "BRL"

/* drop_file.cpp */
void determine_node();
// name with node_char in place of its last "1", after dir when not empty.
void per_node_name(char *out, size_t size, const char *dir, const char *name);
void exitinfo_name(char *out, size_t size);
void read_drop_file();
void read_exit_info();
void read_user_record();

/* open_file.cpp */
// An existing file by handle, with the sharing mode of share_mode(), and a
// stream on it; nullptr when either fails.
dstream *open_shared_file(const char *path, int access, const char *mode);

/* main_menu.cpp */
void defaults_screen();
void main_menu();
void pack_preamble();
