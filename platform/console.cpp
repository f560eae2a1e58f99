// Placeholder: the console stand-in is being written.
#include "platform/console.h"
// Drops output and gives fixed answers without keeping state: the cursor stays at 1,1 and no key
// ever arrives.
int con_wherex() { return 1; }
int con_wherey() { return 1; }
void con_gotoxy(int, int) {}
void con_window(int, int, int, int) {}
void con_textcolor(int) {}
void con_textbackground(int) {}
void con_delline() {}
void con_cputs(const char *) {}
void con_cprintf(const char *, ...) {}
void con_stdout(const char *) {}
void con_printf(const char *, ...) {}
void con_tty_putc(uint8_t) {}
int con_key_peek() { return -1; }
// Returns 0 at once, since a wait for a key would never end.
int con_key_read() { return 0; }
bool con_key_wait(int) { return false; }
void con_attach(int, bool) {}
int con_child_output_fd() { return -1; }
void con_restore() {}
uint8_t con_cell_char(int, int) { return ' '; }
uint8_t con_cell_attr(int, int) { return 7; }
// Writes only the terminator, so a row reads as empty, not 80 blanks.
void con_row_text(int, char out[CON_COLS + 1]) { out[0] = 0; }
