// A small disk for full-disk tests: a tmpfs of a few kilobytes mounted on
// a directory in a mount namespace of the test's own, so nothing outside
// the test sees it; where mounting is not allowed the tests are skipped.
#pragma once
#include <cstdlib>
#include <string>
#include <sched.h>
#include <sys/mount.h>
#include <sys/statvfs.h>

// A tmpfs of `kb` kilobytes on dir, private to this process and its
// children; unmounted when it goes out of scope.
struct small_disk {
    std::string dir, error;
    bool mounted = false;
    small_disk(const std::string &d, int kb) : dir(d) {
        if (unshare(CLONE_NEWNS) != 0) { error = "unshare(CLONE_NEWNS) refused"; return; }
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) { error = "cannot make / private"; return; }
        std::string opt = "size=" + std::to_string(kb) + "k";
        mounted = mount("tmpfs", dir.c_str(), "tmpfs", 0, opt.c_str()) == 0;
        if (!mounted) error = "cannot mount a tmpfs";
    }
    ~small_disk() { if (mounted) umount2(dir.c_str(), MNT_DETACH); }
    long free_kb() const {
        struct statvfs v;
        return statvfs(dir.c_str(), &v) == 0 ? long(v.f_bavail * v.f_frsize / 1024) : -1;
    }
    // Fills the disk until at most `kb` kilobytes are left.
    void fill_to(long kb) {
        for (int i = 0; free_kb() > kb; i++) {
            long chunk = free_kb() - kb >= 64 ? 64 : 4;
            std::string cmd = "dd if=/dev/zero of='" + dir + "/FILL" + std::to_string(i) + "' bs=1k count=" +
                              std::to_string(chunk) + " status=none 2>/dev/null";
            if (std::system(cmd.c_str()) != 0) break;
        }
    }
};

#define NEED_DISK(disk)                                                              \
    do {                                                                             \
        if (!(disk).mounted) GTEST_SKIP() << "no small disk here: " << (disk).error; \
    } while (0)

