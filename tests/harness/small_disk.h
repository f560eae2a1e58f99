// A small disk for full-disk tests: a tmpfs of a given size on a directory,
// mounted in a mount namespace of the test process's own, so that nothing
// outside the test (and its children) sees it.  Without the right to mount
// (not root), a user namespace of its own gives that right where the
// system allows them.
#pragma once
#include <string>

struct small_disk {
    std::string dir, error;     // error: why it is not mounted
    bool mounted = false;
    small_disk(const std::string &dir, int kb);
    ~small_disk();              // unmounted
    small_disk(const small_disk &) = delete;
    small_disk &operator=(const small_disk &) = delete;
    long free_kb() const;
    // Fills the disk until at most `kb` kilobytes are left.
    void fill_to(long kb);
};

// In a test: skipped, with the reason, where no small disk can be had.
#define NEED_DISK(disk)                                                              \
    do {                                                                             \
        if (!(disk).mounted) GTEST_SKIP() << "no small disk here: " << (disk).error; \
    } while (0)
