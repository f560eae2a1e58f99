// Packing the bundle with the caller's archiver and sending it with DSZ, or
// saving, deferring or discarding it.
#include "bundle/bundle.h"
#include "common/call_state.h"

void pack_and_send() {}
