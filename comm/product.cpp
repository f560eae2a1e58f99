// The names and the version each personality shows.
#include "comm/product.h"
#include "common/call_state.h"

const char door_version[] = "1.20";

const char *product_name_of(uint8_t personality) {
    return personality == PERSONALITY_BRL ? "Brelland" : "Tarnwick";
}
const char *product_name() { return product_name_of(call.personality); }
const char *product_short() { return call.personality == PERSONALITY_BRL ? "BRL" : "TWK"; }
