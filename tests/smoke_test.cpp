// The build's first check: the call state starts where a run expects it.
#include <gtest/gtest.h>
#include "common/call_state.h"

TEST(CallState, StartValues) {
    call_state_reset();
    EXPECT_EQ(call.node_char, '1');
    EXPECT_EQ(call.read_stamp[0], 15);
    EXPECT_EQ(0, memcmp(call.read_stamp + 1, "* Read by VLT *", 16));
    EXPECT_EQ(call.caller.point_number, POINT_UNASSIGNED);
}
