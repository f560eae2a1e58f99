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

/* area_dialog.cpp */
void area_selection_dialog();

/* preferences_menu.cpp */
void preferences_menu();
