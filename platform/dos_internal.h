// Pieces the dos_*.cpp files share among themselves; not part of the door's
// platform API.
#pragma once
#include <cstddef>
#include <cstdint>
#include <ctime>

// Looks `name` up in host directory `dir`: the exact name when it exists,
// else the first case-insensitive match in name order.  Copies the name found
// into out; false when there is none (or it does not fit).
bool dos_find_entry(const char *dir, const char *name, char *out, size_t size);

// Packed DOS date and time of a host time stamp, in local time; stamps before
// 1980 give 1 January 1980 00:00, stamps after 2107 the last packable second.
void dos_pack_time(time_t stamp, uint16_t *date, uint16_t *time);
