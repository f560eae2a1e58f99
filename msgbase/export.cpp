// Writing messages into BATnMAIL.VLT and MAILnIDX.VLT: the bundle header and
// trailer, the message blocks, the text conversion, and the time-stamp notice.
#include "msgbase/msgbase.h"
#include "common/call_state.h"

void write_bundle_header() {}
void write_bundle_trailer() {}
void export_message() {}
void announce_timestamp() {}
