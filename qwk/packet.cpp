// The packet as a whole: the node's directory for its files, the order in
// which they are written, and their removal at the end of the call.  A file
// of an earlier run that died is removed before a new packet is written, so
// that the archiver's wildcard takes in this call's files only.
#include "qwk/qwk.h"
#include "qwk/qwk_layout.h"
#include "common/call_state.h"
#include "common/closing_steps.h"
#include "common/stream.h"
#include "common/text.h"
#include "common/node_names.h"
#include "platform/dos.h"
#include <cstdlib>

enum : size_t { QWK_PATH_MAX = sizeof call.SysOpOut + 32 };

void qwk_dir_name(char *out, size_t size, const char *dir) { per_node_name(out, size, dir, QWK_PACKET_DIR); }

void qwk_file_name(char *out, size_t size, const char *file) {
    char dir[QWK_PATH_MAX];
    qwk_dir_name(dir, sizeof dir, call.SysOpOut);
    str_format(out, size, "%s\\%s", dir, file);
}

void qwk_pack_pattern(char *out, size_t size) {
    char dir[QWK_PATH_MAX];
    qwk_dir_name(dir, sizeof dir, "");
    str_format(out, size, "%s\\*.*", dir);
}

dstream *qwk_create(const char *file) {
    char path[QWK_PATH_MAX];
    qwk_file_name(path, sizeof path, file);
    dstream *f = ds_open(path, "wb");
    if (!f) call.bundle_write_failed = 1;
    return f;
}

void qwk_close(dstream *f) {
    if (!f) return;
    bool failed = f->write_error;
    if (ds_close(f) != 0 || failed) call.bundle_write_failed = 1;
}

// Every file in the directory goes; the directory itself only when asked.
static void empty_dir(const char *dir, bool remove_dir) {
    char pattern[QWK_PATH_MAX], path[QWK_PATH_MAX];
    str_format(pattern, sizeof pattern, "%s\\*.*", dir);
    dos_find f;
    for (int r = dos_findfirst(pattern, &f, DOS_ATTR_NORMAL); r == 0; r = dos_findnext(&f)) {
        str_format(path, sizeof path, "%s\\%s", dir, f.name);
        dos_delete(path);
    }
    if (remove_dir) dos_rmdir(dir);
}

void delete_qwk_files() {
    char dir[QWK_PATH_MAX];
    qwk_dir_name(dir, sizeof dir, "");
    empty_dir(dir, true);
}

// With SysOpOut in force the packet is the sysop's output and stays.
static void remove_packet_files() {
    if (call.SysOpOut[0] == 0 && call.qwk_id[0]) delete_qwk_files();
}
[[maybe_unused]] static const bool packet_step = register_closing_step(CLOSE_PACKET_FILES, remove_packet_files);

void write_qwk_packet() {
    if (!call.qwk_id[0] || call.selected_count == 0) return;
    char dir[QWK_PATH_MAX];
    qwk_dir_name(dir, sizeof dir, call.SysOpOut);
    if (dos_mkdir(dir) != 0) {
        call.bundle_write_failed = 1;
        return;
    }
    empty_dir(dir, false);
    // The 1-based record of each message's header, for the indexes.
    uint32_t *records = static_cast<uint32_t *>(calloc(call.exported_count + 1u, sizeof(uint32_t)));
    if (!records) {
        call.bundle_write_failed = 1;
        return;
    }
    write_messages_file(records);
    write_index_files(records);
    free(records);
    write_control_file();
    write_door_id();
}
