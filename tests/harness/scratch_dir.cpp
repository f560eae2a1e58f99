// The scratch-directory fixture of scratch_dir.h.
#include "tests/harness/scratch_dir.h"
#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

// Gives a test an empty directory under /tmp as current directory and DOS_ROOT. SetUp remembers
// where the process stood, and TearDown goes back there before deleting the tree. Both settings
// belong to the whole process, so two such tests cannot share it at the same time.
void ScratchDirTest::SetUp() {
    char cwd[PATH_MAX], real[PATH_MAX];
    old_cwd_ = getcwd(cwd, sizeof cwd) ? cwd : "/";
    char tmpl[] = "/tmp/twkplat.XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(tmpl));
    // Resolves links, so that dir matches what getcwd reports later.
    ASSERT_NE(nullptr, realpath(tmpl, real));
    dir = real;
    ASSERT_EQ(0, chdir(dir.c_str()));
    setenv("DOS_ROOT", dir.c_str(), 1);
}

void ScratchDirTest::TearDown() {
    unsetenv("DOS_ROOT");
    if (chdir(old_cwd_.c_str()) != 0) {}
    std::string cmd = "/bin/rm -rf '" + dir + "'";
    if (system(cmd.c_str()) != 0) {}
}

void ScratchDirTest::put(const std::string &name, const std::string &bytes) {
    std::ofstream(host(name), std::ios::binary) << bytes;
}

std::string ScratchDirTest::get(const std::string &name) const {
    // A missing file reads as "", like an empty one; exists tells them apart.
    std::ifstream in(host(name), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

bool ScratchDirTest::exists(const std::string &name) const {
    return access(host(name).c_str(), F_OK) == 0;
}

void ScratchDirTest::make_dir(const std::string &name) {
    ASSERT_EQ(0, mkdir(host(name).c_str(), 0777)) << name;
}
