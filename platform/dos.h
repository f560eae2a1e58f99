// MS-DOS services as the door sees them: files by handle with access and
// sharing modes, find-first, drive and directory, date and time, the
// environment, Ctrl-Break checking and child programs.  This is the only
// way door code reaches the operating system for files and processes.
//
// Paths are DOS paths: "\" and "/" both separate, a drive prefix "X:" is
// dropped, and a path that begins with one separator lies below the drive
// root ($DOS_ROOT, "/" when unset).  A path that begins with two separators
// is an absolute host path (dos_getcwd uses that form for a directory outside
// the drive root, so that it can always be changed back to).  Every name is
// resolved case-insensitively, component by component, when the exact name
// does not exist (a base copied from DOS may hold msghdr.bbs).
#pragma once
#include <cstdint>
#include <cstddef>

// Translates a DOS path into the host path it names (the rules above), for
// the spawn code and the FOSSIL driver too.  Each existing component is taken
// in its exact spelling when it exists, else in its case-insensitive match;
// from the first missing component on the name is kept as given (a create
// makes it so).  0, or -1 when the result does not fit `size`.
int dos_host_path(const char *dos_path, char *out, size_t size);

// Open modes: one access value ORed with one sharing value.
enum : int {
    DOS_READ = 0x00, DOS_WRITE = 0x01, DOS_RDWR = 0x02,
    DOS_APPEND = 0x08,          // every write goes to the current end of file
    DOS_COMPAT = 0x00,          // compatibility mode (no sharing mode)
    DOS_DENY_ALL = 0x10,        // no other opener while this handle is open
    DOS_DENY_NONE = 0x40,       // others may open; fails only against deny-all
};

enum : int { DOS_SEEK_SET = 0, DOS_SEEK_CUR = 1, DOS_SEEK_END = 2 };

// Opens an existing file; never creates one.  Returns a handle >= 0, or -1.
int dos_open(const char *path, int mode);
// Creates (or truncates) a file for reading and writing, compatibility mode.
int dos_create(const char *path);
// Read and write return the byte count moved, or -1 on error.
int32_t dos_read(int handle, void *buf, uint32_t n);
int32_t dos_write(int handle, const void *buf, uint32_t n);
// Returns the new position, or -1.
int32_t dos_seek(int handle, int32_t offset, int whence);
// Forces written data to the disk (DOS commit file).  0 or -1.
int dos_commit(int handle);
int dos_close(int handle);
// Region locks (INT 21h function 5Ch).  0 on success, -1 when refused.
// They belong to the handle: closing another handle of the same file keeps
// them.  Exclusive on a handle open for writing; on a read-only handle a
// shared lock (a host restriction), which still conflicts with any writer's.
// A length of 0 locks nothing and succeeds.
int dos_lock(int handle, uint32_t offset, uint32_t length);
int dos_unlock(int handle, uint32_t offset, uint32_t length);
// Like dos_lock, but waits up to wait_ms milliseconds for a conflicting
// lock to go away.
int dos_lock_wait(int handle, uint32_t offset, uint32_t length, uint32_t wait_ms);

// Cuts the file (or makes it longer with zeros) to `size` bytes, as a DOS
// write of 0 bytes at that position does.  0 or -1.
int dos_truncate(int handle, uint32_t size);

int dos_delete(const char *path);
// Makes a directory (0 also when it is there already) and removes an empty
// one.  0 or -1.
int dos_mkdir(const char *path);
int dos_rmdir(const char *path);
// Replaces `to` in one atomic step when it exists.
int dos_rename(const char *from, const char *to);

// Find-first / find-next.  The pattern's last component may hold DOS
// wildcards ("?" and "*", 8.3 rules, case-insensitive): "*" fills its part
// with "?", "?" also matches the blank padding, a pattern without a dot only
// matches names without an extension.  DOS_ATTR_NORMAL finds regular files,
// DOS_ATTR_DIR directories as well.  Dates are the local modification time
// (before 1980: 1 January 1980).
enum : uint8_t { DOS_ATTR_NORMAL = 0x00, DOS_ATTR_DIR = 0x10 };
struct dos_find {
    char name[13];              // 8.3 name as found on disk (longer names are not matched)
    uint8_t attrib;
    uint16_t time;              // packed DOS time: hours<<11 | minutes<<5 | seconds/2
    uint16_t date;              // packed DOS date: (year-1980)<<9 | month<<5 | day
    int32_t size;
    // private to the platform: where find-next goes on.  Entries come in
    // name order; last_ is the name returned last, so that files deleted or
    // added between calls neither repeat nor stop the search.
    char dir_[512];             // host directory searched
    char pattern_[16];          // the pattern as 11 blank-padded FCB characters
    char last_[13];
    uint8_t want_;              // the attrib asked for
    int next_;                  // 1 while find-next may find more
};
int dos_findfirst(const char *pattern, dos_find *f, uint8_t attrib);  // 0 = found
int dos_findnext(dos_find *f);                                         // 0 = found

// Drive and directory.  Drive 2 is C:, the drive root.
int dos_getdrive();
// "C:\\DIR\\SUB" below the drive root, or "C:\\\\host\\path" outside it.
int dos_getcwd(char *buf, size_t size);
int dos_chdir(const char *path);

struct dos_date { uint16_t year; uint8_t month, day, dayofweek; };
struct dos_time { uint8_t hour, minute, second, hundredths; };
void dos_getdate(dos_date *d);
void dos_gettime(dos_time *t);
uint32_t dos_unix_time();       // seconds since 1 January 1970 (the run-time clock)

// DOS version: major in the low byte, minor in the high byte (5.0 here).
uint16_t dos_version();
void dos_set_ctrl_break(bool on);
// The last setting (off at start, as DOS BREAK=OFF); the console maps it to
// the terminal's interrupt key.
bool dos_ctrl_break();
const char *dos_getenv(const char *name);
// Sets a variable of the environment that child programs inherit (as a
// batch file's SET would); a null value removes it.  0 or -1.
int dos_setenv(const char *name, const char *value);
// The full path of the running program, as DOS gives it in the first
// argument: here the "\\\\host\\path" form of the program file, which
// dos_open always finds whatever the current directory or DOS_ROOT.
int dos_program_path(char *buf, size_t size);

// Starts a child program and waits.  The name (no drive or directory) is
// looked up in the absolute directories of PATH only, as given and with .COM,
// .EXE and .BAT, case-insensitively; the argument words are joined with
// blanks and split again as DOS passes a command line.  Never through a
// shell.  Returns the exit status (128 + signal when killed), or -1 when the
// program cannot be started.  The child reads /dev/null; its standard output
// and error are read while it runs and shown on the local screen (the screen
// model, scrolled as its teletype output scrolls); the caller's line is
// handed to it as FOSSIL_LINE=fd:N and never carries the child's output.
// The child runs in a session of its own (no controlling terminal); when
// the line hangs up meanwhile, it is ended (SIGHUP, then SIGKILL).
int dos_spawn(const char *program, const char *const *args, int nargs);
// Waits the given number of milliseconds (the run-time's delay).
void dos_delay(uint32_t ms);
// Test hooks (nullptr restores the real thing): a program run in-process
// instead of a search and fork, given the name as asked and the argument
// words as the child would get them, answering as dos_spawn does; and a
// delay that does not sleep.
void dos_set_spawn_hook(int (*hook)(const char *program, const char *const *words, int nwords));
void dos_set_delay_hook(void (*hook)(uint32_t ms));

// Writes one line and its line feed to standard error (the BBS's door
// log) in a single write, so that nodes sharing a log never tear it.
// A hook, when installed, takes the line instead (the fuzz targets, which
// would otherwise fill their logs with it).
void dos_error_line(const char *line);
void dos_set_error_line_hook(void (*hook)(const char *line));

// Ends the program: sends what the FOSSIL driver still queues, restores the
// terminal and exits.  Tests may install a hook that unwinds instead.
[[noreturn]] void dos_exit(int code);
void dos_set_exit_hook(void (*hook)(int code));

// ---------------------------------------------------------------------------
// The table behind the wrappers above, so that a test can inject faults
// (fail the Nth write, fill the disk) the way a test VFS does.
struct dos_file_ops {
    int (*open)(const char *path, int mode);
    int (*create)(const char *path);
    int32_t (*read)(int handle, void *buf, uint32_t n);
    int32_t (*write)(int handle, const void *buf, uint32_t n);
    int32_t (*seek)(int handle, int32_t offset, int whence);
    int (*commit)(int handle);
    int (*close)(int handle);
    int (*remove)(const char *path);
    int (*rename)(const char *from, const char *to);
};
// The real table; dos_file_ops_current points at it unless a test swapped it.
extern const dos_file_ops dos_real_file_ops;
extern const dos_file_ops *dos_file_ops_current;
