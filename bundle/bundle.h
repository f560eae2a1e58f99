// Bundle building and transfer: the side files, packing and download, the
// reply upload and the new-files scan.
#pragma once
#include <cstddef>
#include <cstdint>

/* side_files.cpp */
bool file_present(const char *name);    // a find-first for a normal file succeeds
void copy_bulletin();
void write_area_list();
void write_user_record();

/* transfer.cpp */
struct transfer_protocol {
    char key;                   // menu key, upper case
    const char *echo;           // sent after the key
    const char *command;        // DSZ's sub-command
};
const transfer_protocol *find_protocol(const transfer_protocol *table, size_t n, uint8_t key);
const char *flow_control_word();    // "both" or "on"
// DSZ's exit status when the caller's program resumed a download at an
// offset (crash recovery) from a copy of its own that this call never sent:
// a failure, and the caller is told to remove that copy.
enum : int { DSZ_RESUMED = 3 };
// The error and "Try Again?" after a failed transfer, with the answer's
// echo; `why`, when given, is sent between them.  False only when the
// caller answers N.
bool ask_try_again(const char *why = nullptr);
// What went wrong with a child program, as one plain sentence: `what` says
// what it was doing; status as dos_spawn returns it.
void program_failure_text(char *out, size_t size, const char *program, const char *what, int status);
// That sentence as the sysop's line on standard error.
void tell_program_failed(const char *program, const char *what, int status);

/* pack_download.cpp */
void pack_and_send();

/* upload.cpp */
bool upload_name_valid(const char *name);
void upload_replies();

/* new_files.cpp */
void new_files_scan();
