// The packet formats that go with the bundle: which ones the board offers
// this call.  Each format's folder holds its own files' layouts, readers and
// writers; what they share (the feed from the export, the reply import's
// policy) is the offline layer's.
#include "bundle/bundle.h"
#include "common/call_state.h"
#include "offline/offline.h"
#include "qwk/qwk.h"

// With a QWK id every bundle carries the QWK packet.
void offer_packet_formats() {
    if (call.qwk_id[0]) offline_add_writer(&qwk_packet_writer);
}
