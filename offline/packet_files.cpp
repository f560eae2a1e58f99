// The files a packet writer makes: its packet directory per node (in the
// SysOpOut directory when one is in force) with the files in it, and the
// node's scratch directory for what a writer keeps between the export and
// the end of the pack.
#include "offline/offline.h"
#include "common/call_state.h"
#include "common/node_names.h"
#include "common/stream.h"
#include "common/text.h"
#include "platform/dos.h"

enum : size_t { PACKET_PATH_MAX = sizeof call.SysOpOut + 32 };

#define SCRATCH_DIR "TWKTMP1"

void packet_dir_name(char *out, size_t size, const char *name1, const char *where) {
    per_node_name(out, size, where, name1);
}

void packet_dir_pattern(char *out, size_t size, const char *name1) {
    char dir[PACKET_PATH_MAX];
    packet_dir_name(dir, sizeof dir, name1, "");
    str_format(out, size, "%s\\*.*", dir);
}

void empty_directory(const char *dir, bool remove_dir) {
    char pattern[PACKET_PATH_MAX], path[PACKET_PATH_MAX];
    str_format(pattern, sizeof pattern, "%s\\*.*", dir);
    dos_find f;
    for (int r = dos_findfirst(pattern, &f, DOS_ATTR_NORMAL); r == 0; r = dos_findnext(&f)) {
        str_format(path, sizeof path, "%s\\%s", dir, f.name);
        dos_delete(path);
    }
    if (remove_dir) dos_rmdir(dir);
}

bool packet_dir_make(const char *name1) {
    char dir[PACKET_PATH_MAX];
    packet_dir_name(dir, sizeof dir, name1, call.SysOpOut);
    if (dos_mkdir(dir) != 0) {
        call.bundle_write_failed = 1;
        return false;
    }
    empty_directory(dir, false);
    return true;
}

dstream *packet_file_create(const char *name1, const char *file) {
    char dir[PACKET_PATH_MAX], path[PACKET_PATH_MAX];
    packet_dir_name(dir, sizeof dir, name1, call.SysOpOut);
    str_format(path, sizeof path, "%s\\%s", dir, file);
    dstream *f = ds_open(path, "wb");
    if (!f) call.bundle_write_failed = 1;
    return f;
}

void packet_file_close(dstream *f) {
    if (!f) return;
    bool failed = f->write_error;
    if (ds_close(f) != 0 || failed) call.bundle_write_failed = 1;
}

void packet_dir_remove(const char *name1) {
    char dir[PACKET_PATH_MAX];
    packet_dir_name(dir, sizeof dir, name1, "");
    empty_directory(dir, true);
}

dstream *scratch_create(const char *file) {
    char dir[16], path[32];
    per_node_name(dir, sizeof dir, "", SCRATCH_DIR);
    dos_mkdir(dir);             // there already is as good
    str_format(path, sizeof path, "%s\\%s", dir, file);
    return ds_open(path, "w+b");
}

void scratch_remove() {
    char dir[16];
    per_node_name(dir, sizeof dir, "", SCRATCH_DIR);
    empty_directory(dir, true);
}
