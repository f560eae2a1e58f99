// mkbbs DESCRIPTION-FILE DIR: writes the BBS a description file describes
// into DIR (created when missing).  The description language is in
// tools/bbs_description.cpp; scripts/sample-bbs.txt is an example.
#include "tools/bbs_writer.h"
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

int main(int argc, char **argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: mkbbs DESCRIPTION-FILE DIR\n");
        return 2;
    }
    std::string text, error;
    if (!bbs_read_file(argv[1], &text)) {
        std::fprintf(stderr, "mkbbs: cannot read %s: %s\n", argv[1], std::strerror(errno));
        return 1;
    }
    bbs_description d;
    if (!bbs_parse_description(text, &d, &error)) {
        std::fprintf(stderr, "mkbbs: %s: %s\n", argv[1], error.c_str());
        return 1;
    }
    if (mkdir(argv[2], 0755) != 0 && errno != EEXIST) {
        std::fprintf(stderr, "mkbbs: cannot create %s: %s\n", argv[2], std::strerror(errno));
        return 1;
    }
    if (!write_bbs(d, argv[2], &error)) {
        std::fprintf(stderr, "mkbbs: %s\n", error.c_str());
        return 1;
    }
    std::printf("mkbbs: %zu areas, %zu messages, %zu users written to %s\n", d.areas.size(),
                d.messages.size(), d.users.size(), argv[2]);
    return 0;
}
