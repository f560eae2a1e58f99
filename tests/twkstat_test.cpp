// twkstat run as the sysop runs it: the built program in a directory holding
// a TWK_CONF.SYS, its whole standard output compared byte for byte.
#include <gtest/gtest.h>
#include "tests/caller_file_fixture.h"
#include "tests/harness/call_harness.h"
#include "config/caller_record.h"
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

class TwkstatTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/twkstat.XXXXXX";
        dir = mkdtemp(tmpl);
    }
    void TearDown() override {
        std::string cmd = "rm -rf '" + dir + "'";
        if (system(cmd.c_str()) != 0) {}
    }
    void write_conf(const std::string &bytes) {
        std::ofstream(dir + "/TWK_CONF.SYS", std::ios::binary) << bytes;
    }
    // Runs twkstat in the directory; returns its exit code, stdout in out.
    // A sanitizer report fails the test, as for the door.
    int run(std::string *out) {
        std::string env;
        for (const char *tool : {"ASAN_OPTIONS", "UBSAN_OPTIONS"})
            env += std::string(tool) + "='" + with_sanitizer_exit_code(getenv(tool) ? getenv(tool) : "") + "' ";
        std::string cmd = "cd '" + dir + "' && " + env + "'" TWK_BIN_DIR "/twkstat' > out.txt 2> err.txt";
        int st = system(cmd.c_str());
        *out = read_host_file(dir + "/out.txt");
        int code = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
        std::string err = read_host_file(dir + "/err.txt");
        EXPECT_FALSE(sanitizer_reported(err, code)) << "twkstat's sanitizer report:\n" << err;
        return code;
    }
    std::string dir;
};

const char HEADING[] = "\nTWK Statistics...\n";

// Missing, or a directory of that name (which opens on Linux but is no
// file): 255 and nothing printed.
TEST_F(TwkstatTest, FileThatCannotBeOpenedExits255AndPrintsNothing) {
    for (bool directory : {false, true}) {
        if (directory) {
            ASSERT_EQ(0, mkdir((dir + "/TWK_CONF.SYS").c_str(), 0755));
        }
        std::string out;
        EXPECT_EQ(255, run(&out)) << directory;
        EXPECT_EQ("", out) << directory;
    }
}

TEST_F(TwkstatTest, SentinelsOnlyGiveTheHeadingOnly) {
    write_conf(conf_sentinel(0x00) + conf_sentinel(0xFF));
    std::string out;
    EXPECT_EQ(0, run(&out));
    EXPECT_EQ(HEADING, out);
}

TEST_F(TwkstatTest, ShortFilesGiveTheHeadingOnly) {
    for (const std::string &bytes : {std::string(), conf_sentinel(0x00), conf_sentinel(0x00) + "abc"}) {
        write_conf(bytes);
        std::string out;
        EXPECT_EQ(0, run(&out));
        EXPECT_EQ(HEADING, out);
    }
}

TEST_F(TwkstatTest, CallerLines) {
    caller_record lharc = conf_caller("JOHN SMITH", 1);
    // Areas 1, 2, 3 with the marker, LHARC and Z-modem: three areas.
    caller_set_area_bit(&lharc, 1);
    caller_set_area_bit(&lharc, 2);
    caller_set_area_bit(&lharc, 3);
    lharc.area_flags[0] |= SAVED_DEFAULT_MARKER;
    lharc.area_flags[12] |= PACKER_BITS | PROTOCOL_BITS;
    lharc.in_count = 2;
    lharc.out_count = 7;
    lharc.read_total = 123456;
    lharc.last_call = 0x5F5E100A;

    caller_record packer_only = conf_caller("ABCDEFGHIJKLMNOPQRSTUVWXYZ1234", 2);
    packer_only.area_flags[12] = PACKER_BITS;   // registered by a packer choice: no areas

    caller_record all_areas = conf_caller("ANNE", 40000);   // prints negative
    for (int k = 0; k < SAVED_AREAS; k++) caller_set_area_bit(&all_areas, k);
    all_areas.read_total = 4000000000u;
    all_areas.in_count = 65535;

    caller_record unassigned = conf_caller("NOT SHOWN", POINT_UNASSIGNED);

    write_conf(conf_sentinel(0x00) + conf_encoded(lharc) + conf_encoded(packer_only) + conf_encoded(all_areas) +
               conf_encoded(unassigned) + conf_sentinel(0xFF));
    std::string out;
    EXPECT_EQ(0, run(&out));
    EXPECT_EQ(std::string(HEADING) +
              "\n  1 JOHN SMITH               3 Areas,   2 In   7 Out, 123456 Read, Last=5f5e100a"
              "\n  2 ABCDEFGHIJKLMNOPQRSTUV   0 Areas,   0 In   0 Out,     0 Read, Last=00000000"
              "\n-25536 ANNE                   200 Areas, 65535 In   0 Out, 4000000000 Read, Last=00000000",
              out);
}

TEST_F(TwkstatTest, FullLengthNameAndPartialTail) {
    caller_record r = conf_caller("ABCDEFGHIJKLMNOPQRSTUVWXYZ123456789", 32767);  // 35, no NUL
    write_conf(conf_sentinel(0x00) + conf_encoded(r) + "partial");   // no high sentinel, torn tail
    std::string out;
    EXPECT_EQ(0, run(&out));
    EXPECT_EQ(std::string(HEADING) +
              "\n32767 ABCDEFGHIJKLMNOPQRSTUV   0 Areas,   0 In   0 Out,     0 Read, Last=00000000",
              out);
}

// A caller who chose another kind of mail packet than the bundle is named
// with it; the default caller's line stays as it was, and a kind this
// program does not know counts as the bundle.  A 35-character name next to
// a kind keeps its 22 columns.
TEST_F(TwkstatTest, PacketKindOfThoseWhoChoseAnother) {
    caller_record bundle = conf_caller("ANNE", 1), qwk = conf_caller("BOB", 2), bw = conf_caller("CAROL", 3),
                  unknown = conf_caller("DAN", 4), long_name = conf_caller("ABCDEFGHIJKLMNOPQRSTUVWXYZ123456789", 5);
    qwk.packet_kind = PACKET_QWK;
    bw.packet_kind = PACKET_BLUEWAVE;
    unknown.packet_kind = 77;
    long_name.packet_kind = PACKET_BLUEWAVE;
    write_conf(conf_sentinel(0x00) + conf_encoded(bundle) + conf_encoded(qwk) + conf_encoded(bw) + conf_encoded(unknown) +
               conf_encoded(long_name) + conf_sentinel(0xFF));
    std::string out;
    EXPECT_EQ(0, run(&out));
    EXPECT_EQ(std::string(HEADING) +
              "\n  1 ANNE                     0 Areas,   0 In   0 Out,     0 Read, Last=00000000"
              "\n  2 BOB                      0 Areas,   0 In   0 Out,     0 Read, Last=00000000, QWK"
              "\n  3 CAROL                    0 Areas,   0 In   0 Out,     0 Read, Last=00000000, Blue Wave"
              "\n  4 DAN                      0 Areas,   0 In   0 Out,     0 Read, Last=00000000"
              "\n  5 ABCDEFGHIJKLMNOPQRSTUV   0 Areas,   0 In   0 Out,     0 Read, Last=00000000, Blue Wave",
              out);
}

}  // namespace
