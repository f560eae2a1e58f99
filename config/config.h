// Configuration and user store: the sysop's setup file, the per-caller file
// TWK_CONF.SYS and the caller's configuration dialogs.
#pragma once
#include <cstdint>

/* setup_file.cpp */
void read_setup_file();

/* caller_file.cpp */
void load_caller_record();
int32_t find_caller(const char *name);
void insert_new_caller();
void store_caller_record();

/* key_choice.cpp */
// Reads keys until one of `keys` (upper case) arrives and returns it; any
// other key gets a bell.  With ctrl_c_ends, Ctrl-C ends the run with 255
// without the door's clean-up.
uint8_t read_choice(const char *keys, bool ctrl_c_ends);

/* area_dialog.cpp */
void area_selection_dialog();

/* preferences_menu.cpp */
void preferences_menu();
// "X-MODEM" ... by protocol_code, "PKARC" ... by packer_code; "" for 0.
const char *protocol_name(uint16_t code);
const char *packer_name(uint16_t code);
