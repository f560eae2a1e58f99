// The child-line pump in-process: the FOSSIL stand-in on telnet:fd:N runs
// DSZ (lrzsz) through dos_spawn, and the caller's side receives behind the
// tests' telnet client.  A file of which a third is 0xFF (with CR NUL, CR LF
// and IAC look-alikes) arrives byte for byte with each protocol; a hang-up
// while DSZ runs fails the transfer and leaves the line without carrier;
// what the caller typed while a child ran is the door's afterwards.
#include "platform/dos.h"
#include "platform/fossil_driver.h"
#include "tests/harness/telnet_client.h"
#include "tools/bbs_writer.h"
#include <gtest/gtest.h>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

uint16_t fossil(uint8_t ah, uint8_t al = 0) {
    fossil_regs r = {};
    r.ax = uint16_t(ah << 8 | al);
    r.dx = 0;
    fossil_interrupt(&r);
    return r.ax;
}

// The caller's side: the telnet client on `line`, a receiver on its plain
// end, in dir.  Returns both pids (relay, receiver).
std::pair<pid_t, pid_t> start_caller(int line, const std::vector<std::string> &receiver, const std::string &dir) {
    int plain[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, plain) != 0) return {-1, -1};
    pid_t relay = fork();
    if (relay == 0) {
        telnet_client_log log;
        telnet_client_relay(plain[0], line, telnet_client_options{}, &log);
        _exit(0);
    }
    pid_t rx = -1;
    if (!receiver.empty()) {
        rx = fork();
        if (rx == 0) {
            dup2(plain[1], 0);
            dup2(plain[1], 1);
            if (chdir(dir.c_str()) != 0) _exit(126);
            std::vector<char *> argv;
            for (const std::string &w : receiver) argv.push_back(const_cast<char *>(w.c_str()));
            argv.push_back(nullptr);
            execvp(argv[0], argv.data());
            _exit(127);
        }
    }
    close(plain[0]);
    close(plain[1]);
    return {relay, rx};
}

int reap(pid_t pid) {
    int status = 0;
    if (pid <= 0) return -1;
    // A bounded wait: a stuck peer must not hang the test.
    for (int i = 0; i < 6000; i++) {
        if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
        usleep(10000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
}

struct pump_case { const char *what; const char *send; std::vector<std::string> receiver; };

class TelnetPump : public ::testing::TestWithParam<pump_case> {
protected:
    std::string dir = bbs_make_temp_dir("twkpump"), peer = bbs_make_temp_dir("twkpumppeer");
    int sv[2] = {-1, -1};
    void SetUp() override {
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
        fcntl(sv[1], F_SETFD, FD_CLOEXEC);
        setenv("FOSSIL_PORT0", ("telnet:fd:" + std::to_string(sv[0])).c_str(), 1);
        setenv("FOSSIL_CONSOLE", (dir + "/console.txt").c_str(), 1);
        std::string path = getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin";
        setenv("PATH", (TWK_SOURCE_DIR "/platform/bin:" + path).c_str(), 1);
        ASSERT_EQ(chdir(dir.c_str()), 0);
        ASSERT_EQ(fossil(0x04), 0x1954);
    }
    void TearDown() override {
        if (chdir("/") != 0) {}
        bbs_remove_dir(dir);
        bbs_remove_dir(peer);
    }
};

TEST_P(TelnetPump, FfRichFileArrivesByteForByte) {
    const pump_case &t = GetParam();
    std::string data = telnet_ff_bytes(300 * 1024, 7);
    std::ofstream(dir + "/FF.BIN", std::ios::binary) << data;
    auto [relay, rx] = start_caller(sv[1], t.receiver, peer);
    close(sv[1]);
    const char *args[] = {"CON", "handshake", "both", t.send};
    EXPECT_EQ(dos_spawn("DSZ", args, 4), 0) << t.what;
    EXPECT_EQ(reap(rx), 0);
    EXPECT_TRUE(fossil(0x03) & 0x80) << "carrier stays after the transfer";
    fossil(0x06, 0);            // hang up: the relay ends
    EXPECT_EQ(reap(relay), 0);
    std::string got;
    bbs_read_file(peer + "/FF.BIN", &got);
    EXPECT_TRUE(got == data) << got.size() << " of " << data.size() << " bytes";
}

INSTANTIATE_TEST_SUITE_P(Protocols, TelnetPump,
                         ::testing::Values(pump_case{"Z", "sz FF.BIN", {"rz", "-y"}},
                                           pump_case{"Y", "sb -k FF.BIN", {"rb", "-y"}},
                                           pump_case{"X", "sx -k FF.BIN", {"rx", "-c", "FF.BIN"}}),
                         [](const ::testing::TestParamInfo<pump_case> &i) { return std::string(i.param.what); });

// Nobody receives; the caller hangs up while DSZ waits: DSZ fails at once
// (its line closes) and the door's line has no carrier afterwards.
TEST_F(TelnetPump, HangUpClosesTheChildsLine) {
    std::ofstream(dir + "/FF.BIN", std::ios::binary) << telnet_ff_bytes(4096, 7);
    pid_t hanger = fork();
    if (hanger == 0) {
        usleep(300000);
        shutdown(sv[1], SHUT_RDWR);
        _exit(0);
    }
    close(sv[1]);
    const char *args[] = {"CON", "handshake", "both", "sz FF.BIN"};
    EXPECT_NE(dos_spawn("DSZ", args, 4), 0);
    EXPECT_FALSE(fossil(0x03) & 0x80);
    reap(hanger);
}

// Keys the caller types while a child that never reads its line runs (an
// archiver) reach the door afterwards, decoded and CR-folded, as they would
// have stayed on a plain line.
TEST_F(TelnetPump, KeysTypedWhileAChildRunsReachTheDoor) {
    pid_t typist = fork();
    if (typist == 0) {
        usleep(200000);
        const char keys[] = "A\xff\xff" "B\r\n" "\xff\xfb\x18" "C\r";
        if (send(sv[1], keys, sizeof keys - 1, 0) < 0) _exit(1);
        usleep(500000);
        _exit(0);
    }
    const char *args[] = {"0.5"};
    EXPECT_EQ(dos_spawn("sleep", args, 1), 0);
    std::string keys;
    for (int i = 0; i < 5 && fossil(0x0C) != 0xFFFF; i++) keys += char(fossil(0x02));
    EXPECT_EQ(keys, "A\xff" "B\rC");
    reap(typist);
}

}  // namespace
