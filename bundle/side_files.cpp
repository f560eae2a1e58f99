// The bundle side files: the bulletin in the summary, AREAS1.VLT and
// USER1.VLT.
#include "bundle/bundle.h"
#include "common/call_state.h"

void copy_bulletin() {}
void write_area_list() {}
void write_user_record() {}
