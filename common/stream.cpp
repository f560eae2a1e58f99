// Placeholder: the stream library is being written.
#include "common/stream.h"
dstream *ds_open(const char *, const char *) { return nullptr; }
dstream *ds_fdopen(int, const char *) { return nullptr; }
int ds_setvbuf(dstream *, uint32_t) { return -1; }
int ds_getc(dstream *) { return -1; }
char *ds_gets(char *, int, dstream *) { return nullptr; }
uint32_t ds_read(void *, uint32_t, dstream *) { return 0; }
uint32_t ds_write(const void *, uint32_t, dstream *) { return 0; }
int ds_putc(int, dstream *) { return -1; }
int ds_puts(const char *, dstream *) { return -1; }
int ds_printf(dstream *, const char *, ...) { return -1; }
int ds_seek(dstream *, int32_t, int) { return -1; }
int32_t ds_tell(dstream *) { return -1; }
bool ds_eof(dstream *) { return true; }
int ds_flush(dstream *) { return 0; }
int ds_close(dstream *) { return 0; }
void ds_close_all() {}
