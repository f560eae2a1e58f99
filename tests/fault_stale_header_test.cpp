// A header another node (or the BBS) changed between the selection's read
// and the door's marks: the marks go onto the header as it now stands, so
// the other node's count, received bit or deletion survives; a header that
// meanwhile holds another message is not marked at all.
#include "tests/harness/unit.h"
#include "tests/harness/call_harness.h"
#include "tools/bbs_layout.h"
#include "tools/bbs_writer.h"
#include "common/call_state.h"
#include "common/text.h"
#include "msgbase/hudson.h"
#include "msgbase/msgbase.h"
#include "platform/dos.h"
#include <fstream>

namespace {

class StaleHeader : public DoorTest {
protected:
    void SetUp() override {
        DoorTest::SetUp();
        std::string error;
        ASSERT_TRUE(write_bbs(typical_bbs(), dir, &error)) << error;
        str_copy(call.caller_name, sizeof call.caller_name, "JOHN SMITH");
        call.current_port = 0;
        call.sharing_enabled = 1;
        read_message_range();
        call.msgtoidx_file = ds_open("MSGTOIDX.BBS", "r+b");
        ASSERT_NE(call.msgtoidx_file, nullptr);
        // The selection has read header 1 (mail to the caller) ...
        ASSERT_EQ(ds_seek(call.msghdr_file, bbs_layout::HDR_SIZE, DOS_SEEK_SET), 0);
        ASSERT_TRUE(read_header(call.msghdr_file));
    }
    // ... and another node now writes bytes into it on disk.
    void other_node_writes(size_t offset, const std::string &bytes) {
        std::fstream f(dir + "/MSGHDR.BBS", std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(std::streamoff(bbs_layout::HDR_SIZE + offset));
        f.write(bytes.data(), std::streamsize(bytes.size()));
    }
};

TEST_F(StaleHeader, OtherNodesMarksSurvive) {
    // Read five times meanwhile, and deleted by the BBS.
    other_node_writes(bbs_layout::HDR_TIMES_READ, std::string("\x05\x00", 2));
    other_node_writes(bbs_layout::HDR_ATTR, std::string(1, char(bbs_layout::ATTR_DELETED)));
    mark_message();
    deliver_marks();
    ds_flush(call.msghdr_file);
    bbs_header h = bbs_read_headers(dir)[1];
    EXPECT_EQ(h.times_read, 6);
    EXPECT_EQ(h.attr, bbs_layout::ATTR_DELETED | bbs_layout::ATTR_RECEIVED);
    EXPECT_EQ(bbs_index_name(bbs_read_index(dir)[1]), "* Read by VLT *");
    EXPECT_EQ(ds_tell(call.msghdr_file), 2 * bbs_layout::HDR_SIZE) << "left just after the header";
}

TEST_F(StaleHeader, HeaderNowHoldingAnotherMessageIsLeftAlone) {
    other_node_writes(bbs_layout::HDR_NUMBER, std::string("\x63\x00", 2));
    std::string before = read_file("MSGHDR.BBS"), index = read_file("MSGTOIDX.BBS");
    mark_message();
    deliver_marks();
    ds_flush(call.msghdr_file);
    EXPECT_EQ(read_file("MSGHDR.BBS"), before);
    EXPECT_EQ(read_file("MSGTOIDX.BBS"), index);
    EXPECT_EQ(ds_tell(call.msghdr_file), 2 * bbs_layout::HDR_SIZE);
}

}  // namespace
