// The closing steps as the door registers them: one orderly end after a
// pack with a QWK packet, its bundle delivered and the line then lost, runs
// every step, the marks while MSGHDR.BBS is still open.
#include "tests/msgbase_fixture.h"
#include "bundle/bundle.h"
#include "comm/comm.h"
#include "common/closing_steps.h"
#include "door/door.h"
#include "msgbase/hudson.h"
#include "offline/offline.h"
#include "platform/console.h"
#include <sys/stat.h>

namespace {

class ClosingSteps : public MsgbaseTest {
protected:
    bool dir_exists(const std::string &name) {
        struct stat st;
        return stat((dir + "/" + name).c_str(), &st) == 0;
    }
};

TEST_F(ClosingSteps, ExitCleanupRunsEveryStepInOrder) {
    d.areas = {area(1, "One")};
    defaults = {1};
    d.messages = {message(1), message(1, "JOHN SMITH")};
    start_call();
    open_system_log();
    str_copy(call.qwk_id, sizeof call.qwk_id, "TEST");
    offer_packet_formats();
    offline_begin_pack();
    pack();
    ASSERT_TRUE(dir_exists("TWKQWK1") && dir_exists("TWKTMP1") && file_exists("TWKMARK1.TMP"));
    call.bundle_delivered = 1;              // sent, then the line went
    dstream *notes = ds_open("NOTES.TXT", "wb");
    ASSERT_NE(notes, nullptr);
    ds_puts("kept", notes);
    con_textcolor(4);
    std::string headers = read_file("MSGHDR.BBS");

    exit_cleanup();

    // The marks went in before the streams closed, MSGHDR.BBS's among them.
    std::string marked = read_file("MSGHDR.BBS");
    for (int k = 0; k < 2; k++)
        EXPECT_EQ(get_le16(reinterpret_cast<const uint8_t *>(marked.data()) + k * HEADER_SIZE + MH_TIMES_READ),
                  get_le16(reinterpret_cast<const uint8_t *>(headers.data()) + k * HEADER_SIZE + MH_TIMES_READ) + 1)
            << "message " << k + 1;
    EXPECT_FALSE(file_exists("TWKMARK1.TMP"));
    EXPECT_EQ(read_file("NOTES.TXT"), "kept");
    EXPECT_EQ(call.log_handle, -1);
    for (const char *name : {"BAT1MAIL.VLT", "AREAS1.VLT", "USER1.VLT", "SUMMARY1.VLT", "MAIL1IDX.VLT"})
        EXPECT_FALSE(file_exists(name)) << name;
    EXPECT_FALSE(dir_exists("TWKQWK1"));
    EXPECT_FALSE(dir_exists("TWKTMP1"));
    int x = con_wherex(), y = con_wherey();
    con_cputs("x");
    EXPECT_EQ(con_cell_attr(x, y) & 0x0F, 7) << "the colour back to grey";
}

}  // namespace
