// The kind of mail packet a caller gets: the door's bundle (with the QWK
// packet inside when the board has a QWK id), the QWK packet alone or the
// Blue Wave packet alone.  His choice is kept in his TWK_CONF.SYS record; a
// kind the board no longer offers falls back to the bundle, and his choice
// stays stored for the day the board offers it again.
#include "config/config.h"
#include "config/caller_record.h"
#include "common/call_state.h"

bool packet_kinds_offered() { return call.qwk_id[0] != 0; }

bool packet_kind_offered(uint8_t kind) {
    if (kind == PACKET_QWK) return call.qwk_id[0] != 0;
    if (kind == PACKET_BLUEWAVE) return call.BlueWave != 0;
    return kind == PACKET_BUNDLE;
}

uint8_t caller_offered_kind() {
    uint8_t kind = caller_packet_kind(&call.caller);
    return packet_kind_offered(kind) ? kind : uint8_t(PACKET_BUNDLE);
}
