// mkbbs DESCRIPTION-FILE DIR: writes the BBS a description file describes
// into DIR (created when missing).  The description language is in
// tools/bbs_description.cpp; scripts/sample-bbs.txt is an example.
//
// mkbbs --caller DESCRIPTION-FILE DIR [KEY=VALUE...]: another caller for the
// BBS already in DIR: the keys of a `caller` statement, applied after the
// description, and only the drop file and the exit information rewritten.
// Without first= or last= the name is the one USERS.BBS holds for the
// caller's record.
#include "tools/bbs_writer.h"
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

namespace {

int usage() {
    std::fprintf(stderr, "usage: mkbbs DESCRIPTION-FILE DIR\n"
                         "       mkbbs --caller DESCRIPTION-FILE DIR [KEY=VALUE...]\n");
    return 2;
}

bool read_description(const char *path, bbs_description *d) {
    std::string text, error;
    if (!bbs_read_file(path, &text)) {
        std::fprintf(stderr, "mkbbs: cannot read %s: %s\n", path, std::strerror(errno));
        return false;
    }
    if (!bbs_parse_description(text, d, &error)) {
        std::fprintf(stderr, "mkbbs: %s: %s\n", path, error.c_str());
        return false;
    }
    return true;
}

// The command line's KEY=VALUE words as one `caller` statement, each value
// quoted so that blanks, quotes and backslashes stay as typed.
bool caller_statement(int argc, char **argv, std::string *line, bool *named) {
    *line = "caller";
    *named = false;
    for (int i = 0; i < argc; i++) {
        const char *eq = std::strchr(argv[i], '=');
        if (!eq || eq == argv[i]) {
            std::fprintf(stderr, "mkbbs: expected KEY=VALUE, not %s\n", argv[i]);
            return false;
        }
        std::string key(argv[i], size_t(eq - argv[i])), value;
        for (const char *c = eq + 1; *c; c++) {
            if (*c == '"' || *c == '\\') value += '\\';
            value += *c;
        }
        *named = *named || key == "first" || key == "last";
        *line += " " + key + "=\"" + value + "\"";
    }
    return true;
}

int change_caller(int argc, char **argv) {
    bbs_description d;
    std::string line, error;
    bool named;
    if (!read_description(argv[0], &d) || !caller_statement(argc - 2, argv + 2, &line, &named))
        return 1;
    if (!bbs_parse_statement(line, &d, &error)) {
        std::fprintf(stderr, "mkbbs: caller: %s\n", error.c_str());
        return 1;
    }
    if (!write_bbs_caller(d, argv[1], !named, &error)) {
        std::fprintf(stderr, "mkbbs: %s\n", error.c_str());
        return 1;
    }
    std::printf("mkbbs: caller %s (user record %u, baud %u) written to %s: %s%s\n", bbs_caller_name(d).c_str(),
                unsigned(d.caller.user_record), unsigned(d.caller.baud), argv[1],
                d.dorinfo.present ? (bbs_dorinfo_name(d.node) + ", ").c_str() : "",
                bbs_exitinfo_name(d.node).c_str());
    return 0;
}

int write_whole(char **argv) {
    bbs_description d;
    std::string error;
    if (!read_description(argv[0], &d))
        return 1;
    if (mkdir(argv[1], 0755) != 0 && errno != EEXIST) {
        std::fprintf(stderr, "mkbbs: cannot create %s: %s\n", argv[1], std::strerror(errno));
        return 1;
    }
    if (!write_bbs(d, argv[1], &error)) {
        std::fprintf(stderr, "mkbbs: %s\n", error.c_str());
        return 1;
    }
    std::printf("mkbbs: %zu areas, %zu messages, %zu users written to %s\n", d.areas.size(),
                d.messages.size(), d.users.size(), argv[1]);
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc >= 4 && std::strcmp(argv[1], "--caller") == 0)
        return change_caller(argc - 2, argv + 2);
    if (argc != 3)
        return usage();
    return write_whole(argv + 1);
}
