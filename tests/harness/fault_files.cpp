// The fault-injecting file table of fault_files.h.
#include "tests/harness/fault_files.h"
#include "platform/dos.h"
#include <cerrno>

// Puts a file table in front of the real one in which write, commit and rename can fail on
// request. A fault_files_scope installs it with its settings, and its end restores the real table.
// There is one `active` pointer, so scopes must not be nested.
static fault_files *active = nullptr;

static int32_t fault_write(int handle, const void *buf, uint32_t n) {
    fault_files &f = *active;
    // The count starts at 1, and only that one write fails.
    if (++f.writes == f.fail_write_at) { errno = EIO; return -1; }
    // With disk_space 100 and 90 written, a write of 20 stores 10 and returns 10; the next returns
    // -1. A negative disk_space means no limit.
    if (f.disk_space >= 0 && f.written + n > f.disk_space) {
        uint32_t room = uint32_t(f.disk_space - f.written);
        int32_t r = room ? dos_real_file_ops.write(handle, buf, room) : 0;
        if (r > 0) f.written += r;
        errno = ENOSPC;
        return r > 0 ? r : -1;
    }
    int32_t r = dos_real_file_ops.write(handle, buf, n);
    if (r > 0) f.written += r;
    return r;
}

static int fault_commit(int handle) {
    if (active->fail_commit) { errno = EIO; return -1; }
    return dos_real_file_ops.commit(handle);
}

static int fault_rename(const char *from, const char *to) {
    if (active->fail_rename) { errno = EIO; return -1; }
    return dos_real_file_ops.rename(from, to);
}

static const dos_file_ops fault_ops = {
    dos_real_file_ops.open, dos_real_file_ops.create, dos_real_file_ops.read, fault_write,
    dos_real_file_ops.seek, fault_commit, dos_real_file_ops.close, dos_real_file_ops.remove,
    fault_rename,
};

fault_files_scope::fault_files_scope(fault_files &f) {
    active = &f;
    dos_file_ops_current = &fault_ops;
}

fault_files_scope::~fault_files_scope() {
    dos_file_ops_current = &dos_real_file_ops;
    active = nullptr;
}
