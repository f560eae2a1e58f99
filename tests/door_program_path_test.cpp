// The file-sharing test opens the door's own program file.  DOS gives a
// program its full path; here the first argument may be any name, and the
// drive root (DOS_ROOT) may lie elsewhere, yet the nodes must stay apart.
#include <gtest/gtest.h>
#include "tests/harness/call_harness.h"
#include <unistd.h>

TEST(DoorProgramPath, NodesStayApartWhenTheDriveRootIsTheBbs) {
    bbs_fixture fx;
    fx.bbs.node = '2';
    fx.write();
    call_options o = fx.options();
    o.dos_root = fx.dir;            // as a sysop sets it: \TWK inside the BBS
    o.env = {{"TCNODE", "2"}};
    door_call c;
    ASSERT_TRUE(c.start(o));
    ASSERT_TRUE(c.expect("Do you want to use the Tarnwick (Y/N) ? ")) << c.received << c.transcript();
    EXPECT_EQ(0, access((fx.dir + "/BAT2MAIL.VLT").c_str(), F_OK));
    EXPECT_NE(c.transcript().find("Node 2  Point #-1"), std::string::npos) << c.transcript();
    c.send("N");
    EXPECT_EQ(c.wait_exit(20), 0);
}
