// MSGID serials: a FidoNet message id is the board's address and a 32-bit
// serial that must not repeat for years.  TWK_MSID.SYS (4 bytes,
// little-endian) holds the last serial given out on this board; a packet
// takes the serials it may need in one step under the file's lock, so two
// nodes never give out the same one.  A serial is never below the clock
// (seconds since 1970), so a file that is lost or reset does not repeat the
// serials of before.
#include "offline/reply_policy.h"
#include "comm/comm.h"
#include "common/bytes.h"
#include "platform/dos.h"

namespace {

const char SERIAL_FILE[] = "TWK_MSID.SYS";
enum : uint32_t { SERIAL_LOCK_WAIT_MS = 10000, SERIAL_SIZE = 4 };

int open_serial_file() {
    int h = dos_open(SERIAL_FILE, DOS_RDWR | share_mode());
    if (h >= 0) return h;
    int c = dos_create(SERIAL_FILE);
    if (c >= 0) dos_close(c);
    return dos_open(SERIAL_FILE, DOS_RDWR | share_mode());
}

}  // namespace

uint32_t take_msgid_serials(uint32_t count) {
    uint32_t now = dos_unix_time();
    int h = open_serial_file();
    // Without the file (or its lock) the clock alone: unique unless
    // another node posts in the same second.
    if (h < 0) return now;
    if (dos_lock_wait(h, 0, SERIAL_SIZE, SERIAL_LOCK_WAIT_MS) != 0) {
        dos_close(h);
        return now;
    }
    uint8_t b[SERIAL_SIZE];
    uint32_t last = dos_read(h, b, SERIAL_SIZE) == int32_t(SERIAL_SIZE) ? get_le32(b) : 0;
    uint32_t first = last + 1 > now ? last + 1 : now;
    put_le32(b, first + (count ? count - 1 : 0));
    if (dos_seek(h, 0, DOS_SEEK_SET) == 0) dos_write(h, b, SERIAL_SIZE);
    dos_unlock(h, 0, SERIAL_SIZE);
    dos_close(h);
    return first;
}
