// The packet formats that go with the bundle: which ones the board offers
// this call, which one this call's pack feeds (the caller's kind of mail
// packet), and the readers the reply import tries.  Each format's folder
// holds its own files' layouts, readers and writers; what they share (the
// feed from the export, the reply import's policy) is the offline layer's.
#include "bundle/bundle.h"
#include "bluewave/bluewave.h"
#include "comm/comm.h"
#include "comm/product.h"
#include "common/call_state.h"
#include "config/caller_record.h"
#include "config/config.h"
#include "offline/offline.h"
#include "offline/reply.h"
#include "qwk/qwk.h"
#include "qwk/reply.h"

// Every format's reader, tried in this order on each uploaded file; Blue
// Wave's only where the board offers it.
static const reply_reader *const reply_readers[] = {&qwk_reply_reader, &bluewave_reply_reader};

// Both formats are offered from the start of the run, so that a packet an
// earlier run left goes at its end whatever kind this caller takes.
void offer_packet_formats() {
    if (call.qwk_id[0]) offline_add_writer(&qwk_packet_writer);
    if (call.BlueWave) offline_add_writer(&bluewave_packet_writer);
}

// The bundle carries the QWK packet; QWK alone and Blue Wave alone are
// their own packets.  A caller whose kind the board no longer offers gets
// the bundle, and is told so.
void choose_pack_kind() {
    call.pack_kind = caller_offered_kind();
    uint8_t chosen = caller_packet_kind(&call.caller);
    if (chosen != call.pack_kind)
        send_fmt("\r\n%s packets are not offered here any more: your mail comes in the %s bundle.\r\n",
                 packet_kind_name(chosen), product_short());
    if (call.pack_kind == PACKET_BLUEWAVE) offline_pack_with(&bluewave_packet_writer);
    else offline_pack_with(call.qwk_id[0] ? &qwk_packet_writer : nullptr);
}

bool pack_sends_empty() { return call.pack_kind == PACKET_BLUEWAVE; }

void import_reply_packets(const twk_listing &before, const twk_listing *received) {
    import_replies(before, received, reply_readers, call.BlueWave ? 2 : 1);
}
