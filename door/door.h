// Door call control: the entry and the fixed order of a call, the drop
// file, the exit information, the caller's user record, the defaults screen
// and the main menu.
#pragma once
#include <cstdint>
#include <cstddef>

/* call_flow.cpp */
int door_main(int argc, char **argv);
// Every closing step into its slot (common/closing_steps.h): first thing at
// start-up, and in every in-process test.
void register_closing_steps();
void compute_80_percent_mark();
int call_exit_code();           // the exit code of a call's ordinary end (0 to 6)
void send_colour_reset();       // "\x1b[0;37;40m" when ansi_enabled, before an orderly exit

/* greeting.cpp */
void greet_caller();

/* personality.cpp */
void choose_personality();      // BRL with an argument and a *.RA file, else TWK

/* drop_file.cpp */
void determine_node();
void read_drop_file();
void read_exit_info();
void read_user_record();

/* main_menu.cpp */
void defaults_screen();
void main_menu();
void pack_preamble();
