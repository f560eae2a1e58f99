// Scratch directories for fixtures: made under $TMPDIR (or /tmp), removed
// with everything below them unless TWK_KEEP_FIXTURES is set.
#include "tools/bbs_writer.h"
#include <cstdlib>
#include <ftw.h>
#include <unistd.h>

namespace {
int remove_entry(const char *path, const struct stat *, int, struct FTW *) {
    return remove(path);
}
}  // namespace

std::string bbs_make_temp_dir(const std::string &prefix) {
    const char *tmp = std::getenv("TMPDIR");
    std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + prefix + ".XXXXXX";
    std::vector<char> buf(path.begin(), path.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data()))
        return std::string();
    return std::string(buf.data());
}

void bbs_remove_dir(const std::string &dir) {
    if (dir.empty() || std::getenv("TWK_KEEP_FIXTURES"))
        return;
    nftw(dir.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}
