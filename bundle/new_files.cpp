// The new-files scan over FLSEARCH.TWK and each area's FILES.BBS.
#include "bundle/bundle.h"
#include "common/call_state.h"

void new_files_scan() {}
