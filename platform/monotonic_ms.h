// Milliseconds of the monotonic clock, for the platform's short waits and
// rate limits (a vDSO call: no system call, so it may run per character).
#pragma once
#include <cstdint>
#include <ctime>

inline int64_t monotonic_ms() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// The same clock at the kernel tick's resolution (a few milliseconds), at a
// third of the cost: for the rate limits asked about on every character sent.
inline int64_t monotonic_coarse_ms() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}
