// The recording stand-ins: one shell script, linked under each name.
#include "tests/harness/recording_programs.h"
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Writes one shell script under four program names; the name it is started by tells it which
// program to play. State passes through files in that directory: a run appends to record, which
// runs and its two filters read back, and fail leaves a counter that later runs count down.
const char script[] = R"sh(#!/bin/sh
PATH=/usr/bin:/bin
prog=$(basename "$0")
here=$(dirname "$0")
{ printf '%s' "$prog"; for a in "$@"; do printf ' [%s]' "$a"; done; printf ' in %s\n' "$(pwd)"; } >> "$here/record"
if [ -s "$here/fail.$prog" ]; then
  n=$(cat "$here/fail.$prog")
  if [ "$n" -gt 0 ]; then echo $((n - 1)) > "$here/fail.$prog"; exit 1; fi
fi
case $prog in
  PKZIP) ext=.ZIP ;; PKARC) ext=.ARC ;; LHARC) ext=.LZH ;; *) exit 0 ;;
esac
base=$(printf '%s' "$2" | sed 's/^[A-Za-z]://; s#\\#/#g')
case $base in /*) base="${DOS_ROOT:-}$base" ;; esac
echo "archive of $*" > "$base$ext"
exit 0
)sh";

}  // namespace

recording_programs::recording_programs(const std::string &parent) : dir(parent + "/recbin") {
    mkdir(dir.c_str(), 0755);
    const char *p = getenv("PATH");
    old_path = p ? p : "";
    for (const char *name : {"PKZIP", "PKARC", "LHARC", "DSZ"}) {
        std::string path = dir + "/" + name;
        std::ofstream(path) << script;
        chmod(path.c_str(), 0755);
    }
    // The script sets a PATH of its own, or it would not find basename, sed and cat.
    setenv("PATH", dir.c_str(), 1);
}

recording_programs::~recording_programs() { setenv("PATH", old_path.c_str(), 1); }

void recording_programs::fail(const std::string &name, int times) {
    // After fail("DSZ", 2) two runs leave 1 and then 0 and exit 1; the third succeeds. Failed runs
    // are in the record too, as its line is written first.
    std::ofstream(dir + "/fail." + name) << times << "\n";
}

std::vector<std::string> recording_programs::runs() const {
    std::ifstream in(dir + "/record");
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
}

std::vector<std::string> recording_programs::runs_of(const std::string &name) const {
    std::vector<std::string> out;
    // The last " in " is the separator, as an argument may hold one too.
    for (const std::string &l : runs())
        if (l.rfind(name + " ", 0) == 0) out.push_back(l.substr(0, l.rfind(" in ")));
    return out;
}

std::vector<std::string> recording_programs::dirs_of(const std::string &name) const {
    std::vector<std::string> out;
    // Both filters keep the record's order, so index i means the same run in each.
    for (const std::string &l : runs())
        if (l.rfind(name + " ", 0) == 0) out.push_back(l.substr(l.rfind(" in ") + 4));
    return out;
}
