// A test fixture for the platform layer: a fresh scratch directory that is
// also the current directory and the drive root ($DOS_ROOT), with small
// helpers to make host files.  Removed again after the test.
#pragma once
#include <gtest/gtest.h>
#include <string>

class ScratchDirTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Host paths below the scratch directory.
    std::string host(const std::string &name) const { return dir + "/" + name; }
    void put(const std::string &name, const std::string &bytes);
    std::string get(const std::string &name) const;
    bool exists(const std::string &name) const;
    void make_dir(const std::string &name);
    std::string dir;            // canonical path of the scratch directory
private:
    std::string old_cwd_;
};
