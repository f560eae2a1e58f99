// Recording stand-ins for the door's child programs, for in-process tests:
// PKZIP, PKARC, LHARC and DSZ scripts in a directory put alone on PATH.
// Each run appends one line to a record file, "NAME [word] [word]...", with
// the argument words as the child received them and " in DIR", the
// directory it ran in; a packer also leaves BASE.ZIP/.ARC/.LZH (a DOS base path, below
// DOS_ROOT when it starts with a separator).  fail(name, n) makes the next
// n runs of that program exit 1 without doing anything.
#pragma once
#include <string>
#include <vector>

struct recording_programs {
    std::string dir;            // the scripts and the record live here
    std::string old_path;
    explicit recording_programs(const std::string &parent);
    ~recording_programs();      // PATH as it was
    recording_programs(const recording_programs &) = delete;
    recording_programs &operator=(const recording_programs &) = delete;
    void fail(const std::string &name, int times);
    std::vector<std::string> runs() const;          // the record's lines
    // "NAME [word]..." of each run of one program, and where each ran.
    std::vector<std::string> runs_of(const std::string &name) const;
    std::vector<std::string> dirs_of(const std::string &name) const;
};
