// The names and the version each personality shows.
#include "comm/product.h"
#include "common/call_state.h"

const char door_version[] = "1.20";

const char *product_name() { return call.personality == PERSONALITY_BRL ? "Brelland" : "Tarnwick"; }
const char *product_short() { return call.personality == PERSONALITY_BRL ? "BRL" : "TWK"; }
