// Support for in-process tests of door code: a fixture that gives each test
// a fresh call state in its own scratch directory, turns program exits into
// a catchable exit_called, and a scripted FOSSIL driver that records what is
// sent to the caller and plays keys from a script.
#pragma once
#include <gtest/gtest.h>
#include <cstdint>
#include <string>
#include <vector>

struct exit_called { int code; };

// The scripted driver behind the FOSSIL interrupt while a DoorTest runs.
struct scripted_fossil {
    std::string sent;           // every byte transmitted (01h)
    std::string screen;         // every byte written to the local screen (13h)
    std::string remote_keys;    // bytes the caller "types", consumed by 02h
    std::vector<uint16_t> local_keys;   // scan << 8 | char, consumed by 0Eh
    bool carrier = true;        // carrier detect (03h, and the 01h status)
    long carrier_drop_after = -1;   // drop the carrier after this many bytes sent
    bool init_ok = true;        // 04h answers 1954h
    int init_calls = 0, deinit_calls = 0, dtr_lowered = 0, flushes = 0;
    std::vector<uint16_t> ports;    // DX of every call, in order
};
extern scripted_fossil *fossil_script;

class DoorTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Runs fn and returns the exit code it ended with, or -1 when it returned.
    template <class F> int exit_code_of(F fn) {
        try { fn(); } catch (const exit_called &e) { return e.code; }
        return -1;
    }
    void write_file(const std::string &name, const std::string &bytes);
    std::string read_file(const std::string &name);
    bool file_exists(const std::string &name);
    scripted_fossil fossil;
    std::string dir;            // the scratch directory, also the current directory
private:
    std::string old_cwd_;
};
