// Files by handle: the real file table (handles are host descriptors), the
// wrappers door code calls, DOS sharing modes emulated with flock() and
// region locks with open-file-description record locks.
#include "platform/dos.h"
#include <cerrno>
#include <climits>
#include <cstdio>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

// A write to a closed socket or past RLIMIT_FSIZE must come back as an
// error the caller sees, not end the process.
[[maybe_unused]] static const bool signals_ignored = [] {
    signal(SIGPIPE, SIG_IGN);
    signal(SIGXFSZ, SIG_IGN);
    return true;
}();

static int access_flags(int mode) {
    switch (mode & 0x07) {
    case DOS_READ: return O_RDONLY;
    case DOS_WRITE: return O_WRONLY;
    case DOS_RDWR: return O_RDWR;
    default: return -1;
    }
}

// Deny-all is an exclusive flock, deny-none a shared one, so that a second
// opener fails exactly where DOS would refuse it.  Compatibility mode takes
// none.  The deny-read and deny-write modes, unused here, count as deny-all.
static int take_sharing_lock(int fd, int mode) {
    int share = mode & 0x70;
    if (share == DOS_COMPAT) return 0;
    int op = (share == DOS_DENY_NONE ? LOCK_SH : LOCK_EX) | LOCK_NB;
    while (flock(fd, op) != 0)
        if (errno != EINTR) return -1;
    return 0;
}

static int fail_closing(int fd, int err) {
    close(fd);
    errno = err;
    return -1;
}

static int real_open(const char *path, int mode) {
    char host[PATH_MAX];
    int flags = access_flags(mode);
    if (flags < 0 || dos_host_path(path, host, sizeof host) != 0) return -1;
    flags |= O_CLOEXEC | O_NOCTTY | ((mode & DOS_APPEND) ? O_APPEND : 0);
    int fd;
    do fd = open(host, flags); while (fd < 0 && errno == EINTR);
    if (fd < 0) return -1;
    struct stat st;
    if (fstat(fd, &st) != 0) return fail_closing(fd, errno);
    if (S_ISDIR(st.st_mode)) return fail_closing(fd, EISDIR);
    if (take_sharing_lock(fd, mode) != 0) return fail_closing(fd, errno);
    return fd;
}

static int real_create(const char *path) {
    char host[PATH_MAX];
    if (dos_host_path(path, host, sizeof host) != 0) return -1;
    int fd;
    do fd = open(host, O_CREAT | O_TRUNC | O_RDWR | O_CLOEXEC | O_NOCTTY, 0666);
    while (fd < 0 && errno == EINTR);
    return fd;
}

static int32_t real_read(int handle, void *buf, uint32_t n) {
    if (n > INT32_MAX) n = INT32_MAX;
    uint8_t *p = static_cast<uint8_t *>(buf);
    uint32_t done = 0;
    while (done < n) {
        ssize_t r = read(handle, p + done, n - done);
        if (r > 0) done += uint32_t(r);
        else if (r == 0) break;
        else if (errno != EINTR) return done ? int32_t(done) : -1;
    }
    return int32_t(done);
}

// A short count means the rest could not be written (disk full, file size
// limit); the next write reports the error again, so it is never lost.
static int32_t real_write(int handle, const void *buf, uint32_t n) {
    if (n > INT32_MAX) n = INT32_MAX;
    const uint8_t *p = static_cast<const uint8_t *>(buf);
    uint32_t done = 0;
    while (done < n) {
        ssize_t r = write(handle, p + done, n - done);
        if (r > 0) done += uint32_t(r);
        else if (r == 0) { errno = ENOSPC; break; }
        else if (errno != EINTR) break;
    }
    return done || n == 0 ? int32_t(done) : -1;
}

static int32_t real_seek(int handle, int32_t offset, int whence) {
    static const int host_whence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
    if (whence < DOS_SEEK_SET || whence > DOS_SEEK_END) return -1;
    off_t r = lseek(handle, offset, host_whence[whence]);
    if (r < 0 || r > INT32_MAX) return -1;
    return int32_t(r);
}

static int real_commit(int handle) { return fsync(handle) == 0 ? 0 : -1; }

// After EINTR the descriptor is gone on Linux all the same: no retry.
static int real_close(int handle) { return close(handle) == 0 || errno == EINTR ? 0 : -1; }

static int real_remove(const char *path) {
    char host[PATH_MAX];
    if (dos_host_path(path, host, sizeof host) != 0) return -1;
    return unlink(host) == 0 ? 0 : -1;
}

static int real_rename(const char *from, const char *to) {
    char host_from[PATH_MAX], host_to[PATH_MAX];
    if (dos_host_path(from, host_from, sizeof host_from) != 0) return -1;
    if (dos_host_path(to, host_to, sizeof host_to) != 0) return -1;
    return rename(host_from, host_to) == 0 ? 0 : -1;
}

const dos_file_ops dos_real_file_ops = {
    real_open, real_create, real_read, real_write, real_seek,
    real_commit, real_close, real_remove, real_rename,
};
const dos_file_ops *dos_file_ops_current = &dos_real_file_ops;

int dos_open(const char *path, int mode) { return dos_file_ops_current->open(path, mode); }
int dos_create(const char *path) { return dos_file_ops_current->create(path); }
int32_t dos_read(int handle, void *buf, uint32_t n) { return dos_file_ops_current->read(handle, buf, n); }
int32_t dos_write(int handle, const void *buf, uint32_t n) { return dos_file_ops_current->write(handle, buf, n); }
int32_t dos_seek(int handle, int32_t offset, int whence) { return dos_file_ops_current->seek(handle, offset, whence); }
int dos_commit(int handle) { return dos_file_ops_current->commit(handle); }
int dos_close(int handle) { return dos_file_ops_current->close(handle); }
int dos_delete(const char *path) { return dos_file_ops_current->remove(path); }
int dos_rename(const char *from, const char *to) { return dos_file_ops_current->rename(from, to); }

int dos_mkdir(const char *path) {
    char host[PATH_MAX];
    if (dos_host_path(path, host, sizeof host) != 0) return -1;
    if (mkdir(host, 0777) == 0) return 0;
    struct stat st;
    return errno == EEXIST && stat(host, &st) == 0 && S_ISDIR(st.st_mode) ? 0 : -1;
}

int dos_rmdir(const char *path) {
    char host[PATH_MAX];
    if (dos_host_path(path, host, sizeof host) != 0) return -1;
    return rmdir(host) == 0 ? 0 : -1;
}

// Open-file-description locks belong to the handle, not the process, so
// closing another handle of the same file keeps them (POSIX record locks
// would be dropped) and two handles in one process conflict as under DOS.
static int region_lock(int handle, short type, uint32_t offset, uint32_t length) {
    if (length == 0) return 0;
    struct flock fl = {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = off_t(offset);
    fl.l_len = off_t(length);
    while (fcntl(handle, F_OFD_SETLK, &fl) != 0)
        if (errno != EINTR) return -1;
    return 0;
}

// A write lock needs a handle open for writing; a read-only handle gets the
// strongest lock it may hold.  The write lock is tried first, so the common
// case costs one call.
int dos_lock(int handle, uint32_t offset, uint32_t length) {
    if (region_lock(handle, F_WRLCK, offset, length) == 0) return 0;
    if (errno != EBADF) return -1;
    return region_lock(handle, F_RDLCK, offset, length);
}

int dos_unlock(int handle, uint32_t offset, uint32_t length) {
    return region_lock(handle, F_UNLCK, offset, length);
}

static int64_t monotonic_ms() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Polls: F_OFD_SETLKW has no time-out of its own.
int dos_lock_wait(int handle, uint32_t offset, uint32_t length, uint32_t wait_ms) {
    int64_t deadline = monotonic_ms() + wait_ms;
    for (;;) {
        if (dos_lock(handle, offset, length) == 0) return 0;
        if (errno != EAGAIN && errno != EACCES) return -1;
        int64_t left = deadline - monotonic_ms();
        if (left <= 0) return -1;
        struct timespec pause = {0, long(left < 10 ? left : 10) * 1000000L};
        nanosleep(&pause, nullptr);
    }
}

int dos_truncate(int handle, uint32_t size) {
    if (size > INT32_MAX) return -1;
    while (ftruncate(handle, off_t(size)) != 0)
        if (errno != EINTR) return -1;
    return 0;
}
