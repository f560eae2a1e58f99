// Support for the libFuzzer targets: one scratch directory per fuzzing
// process as the door's current directory, program exits turned into a
// return, a scripted FOSSIL driver that plays the caller's keys and drops
// the carrier when they run out, and the split of one input into the
// several files a reader takes.
#pragma once
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

// Separates the files of a multi-file input; the seeds and the dictionary
// (fuzz/parts.dict) use the same bytes.
extern const char FUZZ_SEPARATOR[];

// Splits an input at FUZZ_SEPARATOR into exactly `count` parts (missing
// parts are empty; the last part keeps any further separators).
std::vector<std::string> fuzz_parts(const uint8_t *data, size_t size, size_t count);

// Starts one input with nothing left of the one before: a fresh call state
// and console, an empty scratch directory as the current directory, the
// tick counter at 0, no programs, the scripted driver with no keys and the
// carrier up.
void fuzz_begin();
// The caller's keys for the scripted driver; after the last one the carrier
// drops, so every wait for a key ends.
void fuzz_set_keys(const std::string &keys);
// Writes a file into the scratch directory (a relative host path).
void fuzz_write(const std::string &name, const std::string &bytes);
void fuzz_mkdir(const std::string &name);
// Writes parts[i] as names[i], for the leading parts of a split input.
void fuzz_write_files(const std::vector<std::string> &parts, std::initializer_list<const char *> names);

// Stand-ins for the archivers, DSZ and UNPACK, run in-process for this
// input (otherwise no program is found): each archiver leaves an empty
// archive and succeeds; DSZ ends with dsz_status; UNPACK takes an archive
// for the .MSG member itself (its bytes whole), or answers unpack_status
// when that is not 0.  Delays never sleep.
void fuzz_fake_programs(int dsz_status, int unpack_status = 0);

struct fuzz_exit { int code; };
// Runs the door code; a program exit inside it comes back as its code (-1
// when fn returns).  Open streams are closed afterwards.
template <class F> int fuzz_run(F fn) {
    int code = -1;
    try { fn(); } catch (const fuzz_exit &e) { code = e.code; }
    extern void fuzz_end();
    fuzz_end();
    return code;
}
