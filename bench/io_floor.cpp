// The input/output floor of a pack as a process of its own, started as the
// door is: it reads the message base's files once, writes back in place the
// headers the door marks, and writes as many bytes as each of the door's
// output files holds into a new file, all in 64 KB blocks.  What it writes is
// the text it read (the cost of a buffered write does not depend on the
// bytes).  Built and run by bench/pack_bench.py:
//
//     io_floor [-r FILE]... [-m FILE]... [-w SIZE FILE]...
//
// -r reads a file, -m reads it and writes each block back where it was, -w
// creates FILE with SIZE bytes.  Exit status 0, or 1 with a message.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

enum { BLOCK = 65536 };
char block[BLOCK];

[[noreturn]] void fail(const char *what, const char *path) {
    fprintf(stderr, "io_floor: %s %s: %s\n", what, path, strerror(errno));
    exit(1);
}

// Every block of the file, each written back over itself when rewrite is set.
void read_file(const char *path, bool rewrite) {
    int fd = open(path, rewrite ? O_RDWR : O_RDONLY);
    if (fd < 0) fail("open", path);
    off_t at = 0;
    for (ssize_t n; (n = read(fd, block, BLOCK)) > 0; at += n)
        if (rewrite && pwrite(fd, block, size_t(n), at) != n) fail("write", path);
    close(fd);
}

void write_file(const char *path, long long size) {
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) fail("create", path);
    for (long long left = size; left > 0; left -= BLOCK) {
        size_t n = left < BLOCK ? size_t(left) : size_t(BLOCK);
        if (write(fd, block, n) != ssize_t(n)) fail("write", path);
    }
    close(fd);
}

}  // namespace

int main(int argc, char **argv) {
    for (int i = 1; i < argc; i++) {
        if ((!strcmp(argv[i], "-r") || !strcmp(argv[i], "-m")) && i + 1 < argc) {
            read_file(argv[i + 1], argv[i][1] == 'm');
            i++;
        } else if (!strcmp(argv[i], "-w") && i + 2 < argc) {
            write_file(argv[i + 2], atoll(argv[i + 1]));
            i += 2;
        } else {
            fprintf(stderr, "usage: io_floor [-r FILE]... [-m FILE]... [-w SIZE FILE]...\n");
            return 1;
        }
    }
    return 0;
}
