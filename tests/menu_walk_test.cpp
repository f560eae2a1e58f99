// The menus through the real door: a new caller configures areas, packer
// and protocol and gets to Pack; on his next call Y at the defaults prompt
// takes him straight to packing.
#include <gtest/gtest.h>
#include "tests/harness/call_harness.h"
#include "config/caller_record.h"

namespace {

// Sends `key` once `prompt` has arrived; fails the test otherwise.
#define ANSWER(call, prompt, key)                                                   \
    do {                                                                            \
        ASSERT_TRUE((call).expect(prompt, 20000)) << (call).unseen() << (call).door_stderr(); \
        (call).send(key);                                                           \
    } while (0)

void hang_up(door_call &call) {
    call.drop_carrier();
    int code = call.wait_exit(30);
    EXPECT_TRUE(code >= 101 && code <= 103) << code << call.door_stderr();
}

void configure_new_caller(bbs_fixture &fx) {
    door_call call;
    ASSERT_TRUE(call.start(fx.options()));
    ASSERT_TRUE(call.expect("Low Message = ", 20000)) << call.unseen() << call.door_stderr();
    ANSWER(call, "Do you want to use the Tarnwick (Y/N) ? ", "Y");
    ANSWER(call, " to Continue... ", "\r");    // after the list of mail to him
    // Not configured: Configure and Quit only, and a word why.
    ASSERT_TRUE(call.expect("]onfigure Areas and Protocol\r\n", 20000)) << call.unseen();
    ASSERT_TRUE(call.expect("(No Pack yet: choose C, then A and S, pick your groups and save them)\r\n      [",
                            20000)) << call.unseen();
    ANSWER(call, "]uit Tarnwick\r\n\n      ", "C");
    ANSWER(call, "]ain Tarnwick Menu\r\n", "A");
    ANSWER(call, "SELECT Groups? (A/S) ", "S");
    ANSWER(call, "Select Only from Groups with New Mail? (Y/N) ", "N");
    ANSWER(call, "Group 1 - \"", "Y");
    ANSWER(call, "Group 2 - \"", "Y");
    ANSWER(call, "as your \"default\"? (Y/N) ", "Y");
    ASSERT_TRUE(call.expect("You have been assigned point # 1...", 20000)) << call.unseen();
    ANSWER(call, "]ain Tarnwick Menu\r\n", "P");
    ANSWER(call, "]HArc (slow!)\r\n", "Z");
    ASSERT_TRUE(call.expect("Compression -=> PKZIP\n", 20000)) << call.unseen();
    ANSWER(call, "]ain Tarnwick Menu\r\n", "T");
    ANSWER(call, "]elect later\r\n", "Z");
    ASSERT_TRUE(call.expect("Protocol -=> Z-MODEM\n", 20000)) << call.unseen();
    ANSWER(call, "]ain Tarnwick Menu\r\n", "M");
    // Configured now: the menu offers Pack at once.
    ANSWER(call, "]ack Messages for Download\r\n      [", "P");
    ASSERT_TRUE(call.expect("ack Mail for Download\r\n\n", 20000)) << call.unseen();
    ANSWER(call, "Do you have a Response Mailbag to Upload ? (Y/N) ", "N");
    ASSERT_TRUE(call.expect("New Message", 20000)) << call.unseen();
    hang_up(call);
}

TEST(MenuWalk, NewCallerConfiguresThenReturnsWithY) {
    bbs_fixture fx;
    fx.write();
    configure_new_caller(fx);
    if (testing::Test::IsSkipped() || testing::Test::HasFatalFailure()) return;

    std::string file = fx.read("TWK_CONF.SYS");
    ASSERT_EQ(file.size(), 3u * CALLER_RECORD_SIZE);
    caller_record r;
    caller_record_decode(reinterpret_cast<const uint8_t *>(file.data()) + CALLER_RECORD_SIZE, &r);
    EXPECT_EQ(r.area_flags[0], 0x000F | 1 << 5 | 1 << 6);   // marker, areas 1 and 2
    EXPECT_EQ(r.area_flags[12], 0xE000);                      // Z-modem, PKZIP
    EXPECT_EQ(r.point_number, 1);

    door_call call;
    ASSERT_TRUE(call.start(fx.options()));
    ANSWER(call, " to Continue... ", "\r");
    ASSERT_TRUE(call.expect("Default Protocol = Z-MODEM", 20000)) << call.unseen();
    ASSERT_TRUE(call.expect("Compression Selected = PKZIP", 20000)) << call.unseen();
    ANSWER(call, "Proceed? [& Logoff?] (Y/N/L) ", "Y");
    ASSERT_TRUE(call.expect("YES!\r\n\n", 20000)) << call.unseen();
    // The menu is skipped: Pack is taken at once.
    ASSERT_TRUE(call.expect("Pack Mail for Download\r\n\n", 20000)) << call.unseen();
    EXPECT_EQ(call.received.find("]onfigure Areas"), std::string::npos);
    ANSWER(call, "Do you have a Response Mailbag to Upload ? (Y/N) ", "N");
    ASSERT_TRUE(call.expect("New Message", 20000)) << call.unseen();
    // Y also means the default start message, taken without asking.
    call.collect(1000);
    EXPECT_EQ(call.unseen().find("Message # to start"), std::string::npos);
    hang_up(call);
}

// A new caller who answers ALL in the area dialog has no groups to pack and
// gets no Pack entry: he is told so at once and at the main menu, with what
// to do; doing it gives him Pack in the same call.
TEST(MenuWalk, NewCallerChoosingAllIsToldWhatToDo) {
    bbs_fixture fx;
    fx.write();
    door_call call;
    ASSERT_TRUE(call.start(fx.options()));
    ANSWER(call, "Do you want to use the Tarnwick (Y/N) ? ", "Y");
    ANSWER(call, " to Continue... ", "\r");
    ANSWER(call, "]uit Tarnwick\r\n\n      ", "C");
    ANSWER(call, "]ain Tarnwick Menu\r\n", "A");
    ANSWER(call, "SELECT Groups? (A/S) ", "A");
    ASSERT_TRUE(call.expect("ALL packs only the groups of your saved \"default\" selection", 20000)) << call.unseen();
    ASSERT_TRUE(call.expect("answer S to SELECT your groups,\r\n       and save them as your \"default\": then you can Pack.",
                            20000)) << call.unseen();
    ANSWER(call, "]ain Tarnwick Menu\r\n", "M");
    ASSERT_TRUE(call.expect("]onfigure Areas and Protocol\r\n", 20000)) << call.unseen();
    ASSERT_TRUE(call.expect("(No Pack yet: choose C, then A and S", 20000)) << call.unseen();
    ANSWER(call, "]uit Tarnwick\r\n\n      ", "P");
    ASSERT_TRUE(call.expect("\a", 20000)) << call.unseen();
    call.send("C");
    ANSWER(call, "]ain Tarnwick Menu\r\n", "A");
    ANSWER(call, "SELECT Groups? (A/S) ", "S");
    ANSWER(call, "Select Only from Groups with New Mail? (Y/N) ", "N");
    ANSWER(call, "Group 1 - \"", "Y");
    ANSWER(call, "Group 2 - \"", "N");
    ANSWER(call, "as your \"default\"? (Y/N) ", "Y");
    ANSWER(call, "]ain Tarnwick Menu\r\n", "M");
    ASSERT_TRUE(call.expect("]ack Messages for Download\r\n      [", 20000)) << call.unseen();
    EXPECT_EQ(call.unseen().find("No Pack yet"), std::string::npos);
    ANSWER(call, "]uit Tarnwick\r\n\n      ", "Q");
    EXPECT_EQ(call.wait_exit(30), 0) << call.unseen();
}

// L packs at once like Y and ends the call with the log-off codes.  His
// only default group is one he may not read, so only his private mail is
// packed; he declines the download.
TEST(MenuWalk, LogoffAnswerPacksAtOnceAndEndsWithFive) {
    bbs_fixture fx;
    bbs_conf_record john;
    john.name = "JOHN SMITH";
    john.areas = {3};
    john.point = 1;
    fx.bbs.conf = std::vector<bbs_conf_record>{john};
    fx.write();
    door_call call;
    ASSERT_TRUE(call.start(fx.options()));
    ASSERT_TRUE(call.expect("Low Message = ", 20000)) << call.unseen() << call.door_stderr();
    ANSWER(call, " to Continue... ", "\r");
    ANSWER(call, "Proceed? [& Logoff?] (Y/N/L) ", "L");
    ASSERT_TRUE(call.expect("Bye!\r\n\n", 20000)) << call.unseen();
    ANSWER(call, "Do you have a Response Mailbag to Upload ? (Y/N) ", "N");
    ASSERT_TRUE(call.expect("Total is 2 messages", 20000)) << call.unseen();
    EXPECT_EQ(call.received.find("Message # to start"), std::string::npos);
    ANSWER(call, "Enter the first character: ", "Q");
    EXPECT_EQ(call.wait_exit(30), 5) << call.unseen() << call.door_stderr();
}

}  // namespace
