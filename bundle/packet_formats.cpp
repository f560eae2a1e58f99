// The packet formats that go with the bundle: which ones the board offers
// this call, and the readers the reply import tries.  Each format's folder holds its own files' layouts, readers and
// writers; what they share (the feed from the export, the reply import's
// policy) is the offline layer's.
#include "bundle/bundle.h"
#include "common/call_state.h"
#include "offline/offline.h"
#include "offline/reply.h"
#include "qwk/qwk.h"
#include "qwk/reply.h"

// Every format's reader, tried in this order on each uploaded file.
static const reply_reader *const reply_readers[] = {&qwk_reply_reader};

// With a QWK id every bundle carries the QWK packet.
void offer_packet_formats() {
    if (call.qwk_id[0]) offline_add_writer(&qwk_packet_writer);
}

void import_reply_packets(const twk_listing &before, const twk_listing *received) {
    import_replies(before, received, reply_readers, int(sizeof reply_readers / sizeof reply_readers[0]));
}
