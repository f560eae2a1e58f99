// The local screen around the packer: the window is widened for the
// archiver's chatter, and after a successful run the status line is back on
// row 25 and the texts that follow start near the bottom of the window, not
// over the top of the screen.
#include "tests/harness/unit.h"
#include "tests/harness/recording_programs.h"
#include "bundle/bundle.h"
#include "comm/comm.h"
#include "common/call_state.h"
#include "platform/console.h"
#include <cstdio>
#include <cstdlib>
#include <string>
#include "common/text.h"
#include "config/caller_record.h"

class PackScreen : public DoorTest {};

TEST_F(PackScreen, StatusLineRedrawnAndCursorNearTheBottomAfterThePacker) {
    recording_programs programs(dir);
    setenv("DOS_ROOT", dir.c_str(), 1);
    write_file("SYSTEM.LOG", "");
    open_system_log();
    snprintf(call.archive_base, sizeof call.archive_base, "BAT1MAIL");
    str_copy(call.caller_name, sizeof call.caller_name, "JOHN SMITH");
    call.current_port = LOCAL_PORT;
    call.selected_count = 3;
    call.lastread_allowed = 1;
    call.caller.area_flags[12] = uint16_t(2 << PACKER_SHIFT);
    draw_status_line();
    con_gotoxy(1, 10);
    pack_and_send();
    char row[CON_COLS + 1];
    con_row_text(25, row);
    EXPECT_NE(std::string(row).find("JOHN SMITH"), std::string::npos) << row;
    EXPECT_EQ(con_wherex(), 1);
    EXPECT_EQ(con_wherey(), 23);
    unsetenv("DOS_ROOT");
}
