// The local screen around the packer: the window is widened for the
// archiver's chatter, which lands on the screen and scrolls it (status line
// included) as it scrolled on DOS; after a successful run the status line is
// back on row 25 only and the texts that follow start near the bottom of the
// window, not over the top of the screen.
#include "tests/harness/unit.h"
#include "tests/harness/recording_programs.h"
#include "tests/screen_rows.h"
#include "bundle/bundle.h"
#include "comm/comm.h"
#include "common/call_state.h"
#include "platform/console.h"
#include "platform/console_internal.h"
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include "common/text.h"
#include "config/caller_record.h"

class PackScreen : public DoorTest {
protected:
    void SetUp() override {
        DoorTest::SetUp();
        setenv("DOS_ROOT", dir.c_str(), 1);
    }
    void TearDown() override {
        unsetenv("DOS_ROOT");
        DoorTest::TearDown();
    }
    // JOHN SMITH's local call with three messages, PKZIP chosen, the status
    // line drawn and the cursor in the middle of the window; then the pack.
    void pack_locally() {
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
    }
    // The rows that show the status line.
    static std::string status_rows() {
        std::string rows;
        for (int y = 1; y <= CON_ROWS; y++)
            if (screen_row_trimmed(y).find("JOHN SMITH") != std::string::npos) rows += std::to_string(y) + " ";
        return rows;
    }
};

TEST_F(PackScreen, StatusLineRedrawnAndCursorNearTheBottomAfterThePacker) {
    recording_programs programs(dir);
    pack_locally();
    EXPECT_NE(screen_row_trimmed(25).find("JOHN SMITH"), std::string::npos) << screen_rows();
    EXPECT_EQ(con_wherex(), 1);
    EXPECT_EQ(con_wherey(), 23);
}

// A packer that talks: its lines scroll the whole screen, the old status
// line goes off the top, and after the three deleted lines the last of them
// stands on row 21, rows 22 to 24 are free and row 25 is the status line.
TEST_F(PackScreen, PackerOutputScrollsTheStatusLineAway) {
    struct packer_case {
        const char *what, *chatter, *top_row, *last_row, *row_before_last;
    } cases[] = {
        {"forty lines", "i=1; while [ $i -le 40 ]; do echo \"line $i\"; i=$((i+1)); done",
         "line 20", "line 40", "line 39"},
        // More than a pipe holds, then standard error: drained while it runs.
        {"a flood, then standard error", "seq 1 30000 | sed 's/^/out /'; echo 'err last' >&2",
         "out 29981", "err last", "out 30000"},
    };
    recording_programs programs(dir);
    for (const packer_case &c : cases) {
        std::ofstream(programs.dir + "/PKZIP") << "#!/bin/sh\nPATH=/usr/bin:/bin\n" << c.chatter
                                               << "\necho archive > \"$2.ZIP\"\n";
        chmod((programs.dir + "/PKZIP").c_str(), 0755);
        con_screen_reset();
        pack_locally();
        EXPECT_EQ(status_rows(), "25 ") << c.what << ": " << screen_rows();
        EXPECT_EQ(screen_row_trimmed(1), c.top_row) << c.what;
        EXPECT_EQ(screen_row_trimmed(20), c.row_before_last) << c.what;
        EXPECT_EQ(screen_row_trimmed(21), c.last_row) << c.what;
        for (int y = 22; y <= 24; y++) EXPECT_EQ(screen_row_trimmed(y), "") << c.what << " row " << y;
        EXPECT_EQ(con_wherey(), 23) << c.what;
        EXPECT_TRUE(file_exists("BAT1MAIL.ZIP")) << c.what;
    }
}
