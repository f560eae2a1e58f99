// Bundle building and transfer: the side files, packing and download, the
// reply upload and the new-files scan.
#pragma once
#include <cstdint>

/* side_files.cpp */
void copy_bulletin();
void write_area_list();
void write_user_record();

/* pack_download.cpp */
void pack_and_send();

/* upload.cpp */
bool upload_name_valid(const char *name);
void upload_replies();

/* new_files.cpp */
void new_files_scan();
