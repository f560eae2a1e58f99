// The sysop's status line on the bottom row of the local screen: who is
// calling, at what speed, on which node.  Drawn with the console library,
// never sent to the caller.
#include "comm/comm.h"
#include "comm/product.h"
#include "common/call_state.h"
#include "common/text.h"
#include "platform/console.h"

enum : int { STATUS_ROW = 25, STATUS_WIDTH = 79 };
enum : int { YELLOW = 14, BLUE = 1, WHITE = 15, BLACK = 0 };

// "  Node n  Point #p  name  Lvl l  speed  ", right-aligned on the line.
static void status_info(char *out, size_t size) {
    char node[8] = "";
    if (call.sharing_enabled) str_format(node, sizeof node, "Node %c", call.node_char);
    // Point and level print as the 16-bit signed numbers they were: a caller
    // without a point number yet shows -1.
    str_format(out, size, "  %s  Point #%d  %-.35s  Lvl %d  ", node, int16_t(call.caller.point_number),
               call.caller_name, int16_t(call.security_level));
    char speed[16];
    if (call.caller_baud == 0) str_copy(speed, sizeof speed, "Local  ");
    else str_format(speed, sizeof speed, "%u bps  ", unsigned(call.caller_baud));
    str_append(out, size, speed);
}

void draw_status_line() {
    if (call.dv_version != 0) return;
    char info[128], line[256];
    status_info(info, sizeof info);
    call.saved_col = int16_t(con_wherex());
    call.saved_row = int16_t(con_wherey());
    con_gotoxy(1, STATUS_ROW);
    con_textcolor(YELLOW);
    con_textbackground(BLUE);
    str_format(line, sizeof line, "  %s %-5s  %66s", product_short(), door_version, info);
    // A long name can make the text wider than the row; writing into the last
    // column of row 25 would scroll the whole screen, so the line is cut.
    line[STATUS_WIDTH] = 0;
    con_cputs(line);
    con_textcolor(WHITE);
    con_textbackground(BLACK);
    con_window(1, 1, CON_COLS, STATUS_ROW - 1);
    con_gotoxy(call.saved_col, call.saved_row);
}
