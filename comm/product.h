// The product's identity, as the two personalities show it on screen, in
// the bundle, the packets and the origin lines of posted replies.  Which
// personality a run takes is the door's choice (door/personality.cpp).
#pragma once
#include <cstdint>

extern const char door_version[];   // "1.20", shown on screen and in the bundle
const char *product_name();     // "Tarnwick" or "Brelland"
const char *product_short();    // "TWK" or "BRL"
// The name of either personality (PERSONALITY_TWK, PERSONALITY_BRL), for
// what a packet of the other may carry.
const char *product_name_of(uint8_t personality);
