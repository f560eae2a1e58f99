// The node's bundle files: creating one (in the SysOpOut directory when one
// is in force) and removing them all at the end of a run.  What goes into
// them is the export's (msgbase/) and the side files'.
#include "bundle/bundle.h"
#include "common/call_state.h"
#include "common/node_names.h"
#include "common/stream.h"
#include "platform/dos.h"

// Each with node_char in place of the "1".
static const char *const BUNDLE_FILES[] = {
    "BAT1MAIL.VLT", "AREAS1.VLT", "USER1.VLT", "SUMMARY1.VLT", "MAIL1IDX.VLT",
};

dstream *create_bundle_file(const char *name, const char *mode) {
    char path[sizeof call.SysOpOut + 16];
    per_node_name(path, sizeof path, call.SysOpOut, name);
    return ds_open(path, mode);
}

// Deletion failures (a file never created) are no error.  With SysOpOut in
// force the bundle is the sysop's output and stays.
void delete_bundle_files() {
    if (call.SysOpOut[0] != 0) return;
    for (const char *name : BUNDLE_FILES) {
        char path[16];
        per_node_name(path, sizeof path, "", name);
        dos_delete(path);
    }
}
