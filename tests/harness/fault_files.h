// A fault-injecting file table for tests of code that writes files: swaps
// dos_file_ops_current for a table that fails the Nth write, acts as a disk
// that fills after N bytes, or refuses commits and renames.  Everything else
// goes to the real table.
//
//   fault_files faults;
//   faults.disk_space = 100;           // the 101st byte written does not fit
//   fault_files_scope scope(faults);   // active until scope ends
#pragma once
#include <cstdint>

struct fault_files {
    int fail_write_at = 0;      // this dos_write (1-based) fails, nothing written; 0 = never
    int64_t disk_space = -1;    // bytes that fit in all; a write beyond comes back short; -1 = no limit
    bool fail_commit = false;   // dos_commit answers -1
    bool fail_rename = false;   // dos_rename answers -1 and renames nothing
    int writes = 0;             // dos_write calls seen
    int64_t written = 0;        // bytes written through the table
};

class fault_files_scope {
public:
    explicit fault_files_scope(fault_files &f);
    ~fault_files_scope();
    fault_files_scope(const fault_files_scope &) = delete;
    fault_files_scope &operator=(const fault_files_scope &) = delete;
};
