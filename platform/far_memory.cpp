// Far pointers for the register interface: a small registry that gives
// each pointer handed to far_address a segment of its own (offset 0), so
// that the driver can turn ES:DI or a far pointer field back into memory.
#include "platform/fossil_driver.h"
#include <cstddef>

enum : uint16_t { FAR_FIRST_SEGMENT = 0x1000 };
enum { FAR_SLOTS = 1024 };

static void *far_slots[FAR_SLOTS];
static int far_used = 0;

// 0 (the null far pointer) for nullptr, or when the registry is full.
uint32_t far_address(void *p) {
    if (!p) return 0;
    int i = 0;
    while (i < far_used && far_slots[i] != p) i++;
    if (i == far_used) {
        if (far_used == FAR_SLOTS) return 0;
        far_slots[far_used++] = p;
    }
    return uint32_t(FAR_FIRST_SEGMENT + i) << 16;
}

void *far_pointer(uint16_t segment, uint16_t offset) {
    if (segment < FAR_FIRST_SEGMENT || segment - FAR_FIRST_SEGMENT >= far_used) return nullptr;
    return static_cast<char *>(far_slots[segment - FAR_FIRST_SEGMENT]) + offset;
}
