// The start-up tests of the surroundings: file sharing on the program file
// and the DESQview presence test against the stand-in.
#include "tests/harness/unit.h"
#include "comm/comm.h"
#include "common/call_state.h"
#include "platform/dos.h"
#include <cstdlib>

using Environment = DoorTest;

TEST_F(Environment, SharingNeedsAnOpenableLockableFile) {
    write_file("TWKDOOR", std::string(100, 'x'));
    EXPECT_TRUE(sharing_available("TWKDOOR"));
    EXPECT_FALSE(sharing_available("MISSING"));
    EXPECT_FALSE(sharing_available(nullptr));
}

TEST_F(Environment, ShareModeFollowsSharing) {
    EXPECT_EQ(share_mode(), DOS_COMPAT);
    call.sharing_enabled = 1;
    EXPECT_EQ(share_mode(), DOS_DENY_NONE);
}

TEST_F(Environment, DesqviewVersions) {
    struct { const char *setting; uint16_t version; const char *text; } cases[] = {
        {nullptr, 0, ""},
        {"2.26", 0x021A, "2.26"},
        {"0x0002", 0x0200, "2.0"},      // 2.00 reports itself as 0002h
        {"2.0", 0x0200, "2.0"},
        {"0x8000", 0, ""},              // negative as a signed word: absent
        {"0x0000", 0, ""},
    };
    for (const auto &c : cases) {
        if (c.setting) setenv("DESQVIEW_VERSION", c.setting, 1);
        else unsetenv("DESQVIEW_VERSION");
        call.dv_version = 0xDEAD;
        detect_desqview();
        EXPECT_EQ(call.dv_version, c.version) << (c.setting ? c.setting : "unset");
        EXPECT_STREQ(call.dv_version_text, c.text) << (c.setting ? c.setting : "unset");
    }
    unsetenv("DESQVIEW_VERSION");
}
