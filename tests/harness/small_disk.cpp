// The small tmpfs disk in a private mount namespace.
#include "tests/harness/small_disk.h"
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

// Mounts a tmpfs over dir in a mount namespace of the process's own and fills it with dd. The
// constructor stops at the first step that fails, leaving the reason in error and mounted false.
// unshare acts on the calling thread, so the disk has to be made before other threads start.
bool write_proc(const char *path, const std::string &text) {
    int fd = open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = write(fd, text.data(), text.size()) == ssize_t(text.size());
    close(fd);
    return ok;
}

// A mount namespace of our own; as a plain user, inside a user namespace
// that maps us to ourselves (files keep their owner).
bool private_mounts(std::string *error) {
    if (unshare(CLONE_NEWNS) == 0) return true;
    // Read before unshare, because inside the new user namespace the ids are unmapped until the
    // maps are written.
    uid_t uid = getuid();
    gid_t gid = getgid();
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) { *error = "unshare refused (no mount rights)"; return false; }
    // The kernel refuses an unprivileged gid_map until setgroups is denied, so this order matters.
    if (!write_proc("/proc/self/setgroups", "deny") ||
        !write_proc("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1") ||
        !write_proc("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1")) {
        *error = "cannot map the user namespace";
        return false;
    }
    return true;
}

}  // namespace

small_disk::small_disk(const std::string &d, int kb) : dir(d) {
    if (!private_mounts(&error)) return;
    // A new namespace still shares mount events with the old one; without this the tmpfs could
    // appear outside.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) { error = "cannot make / private"; return; }
    std::string opt = "size=" + std::to_string(kb) + "k";
    mounted = mount("tmpfs", dir.c_str(), "tmpfs", 0, opt.c_str()) == 0;
    if (!mounted) error = "cannot mount a tmpfs";
}

small_disk::~small_disk() {
    // Detaching works even while files on the disk are open.
    if (mounted) umount2(dir.c_str(), MNT_DETACH);
}

long small_disk::free_kb() const {
    struct statvfs v;
    return statvfs(dir.c_str(), &v) == 0 ? long(v.f_bavail * v.f_frsize / 1024) : -1;
}

void small_disk::fill_to(long kb) {
    for (int i = 0; free_kb() > kb; i++) {
        // From 100 KB down to 10: one chunk of 64 leaves 36, then steps of 4 end at 8.
        long chunk = free_kb() - kb >= 64 ? 64 : 4;
        std::string cmd = "dd if=/dev/zero of='" + dir + "/FILL" + std::to_string(i) + "' bs=1k count=" +
                          std::to_string(chunk) + " status=none 2>/dev/null";
        if (std::system(cmd.c_str()) != 0) break;
    }
}
