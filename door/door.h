// Door call control: the entry and the fixed order of a call, the drop
// file, the exit information, the caller's user record, the defaults screen
// and the main menu.
#pragma once
#include <cstdint>
#include <cstddef>

/* call_flow.cpp */
int door_main(int argc, char **argv);
void compute_80_percent_mark();
void greet_caller();

/* drop_file.cpp */
void determine_node();
// name with node_char in place of its last "1", after dir when not empty.
void per_node_name(char *out, size_t size, const char *dir, const char *name);
void exitinfo_name(char *out, size_t size);
void read_drop_file();
void read_exit_info();
void read_user_record();

/* main_menu.cpp */
void defaults_screen();
void main_menu();
void pack_preamble();
