// Placeholder: the MS-DOS stand-in is being written.
#include "platform/dos.h"
#include <cstdlib>

// Answers most DOS services with fixed results: file, lock and spawn calls return -1 without
// touching their arguments, while environment lookups and program exit go to the C library.
static void (*exit_hook)(int) = nullptr;
int dos_open(const char *, int) { return -1; }
int dos_create(const char *) { return -1; }
int32_t dos_read(int, void *, uint32_t) { return -1; }
int32_t dos_write(int, const void *, uint32_t) { return -1; }
int32_t dos_seek(int, int32_t, int) { return -1; }
int dos_commit(int) { return -1; }
int dos_close(int) { return -1; }
int dos_lock(int, uint32_t, uint32_t) { return -1; }
int dos_unlock(int, uint32_t, uint32_t) { return -1; }
int dos_lock_wait(int, uint32_t, uint32_t, uint32_t) { return -1; }
int dos_delete(const char *) { return -1; }
int dos_rename(const char *, const char *) { return -1; }
int dos_findfirst(const char *, dos_find *, uint8_t) { return -1; }
int dos_findnext(dos_find *) { return -1; }
int dos_getdrive() { return 2; }
// The failing call still leaves an empty string, so a caller that ignores -1 reads no stale bytes;
// size 0 writes nothing.
int dos_getcwd(char *buf, size_t size) { if (size) buf[0] = 0; return -1; }
int dos_chdir(const char *) { return -1; }
void dos_getdate(dos_date *d) { *d = dos_date{1990, 1, 1, 1}; }
void dos_gettime(dos_time *t) { *t = dos_time{0, 0, 0, 0}; }
uint32_t dos_unix_time() { return 0; }
uint16_t dos_version() { return 5; }
void dos_set_ctrl_break(bool) {}
const char *dos_getenv(const char *name) { return getenv(name); }
int dos_spawn(const char *, const char *const *, int) { return -1; }
// A hook may leave by unwinding; if it returns, exit still runs, which keeps the [[noreturn]]
// promise.
void dos_exit(int code) { if (exit_hook) exit_hook(code); exit(code); }
// Holds one hook at a time; nullptr brings back the plain exit.
void dos_set_exit_hook(void (*hook)(int)) { exit_hook = hook; }
