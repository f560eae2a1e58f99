// The second writer of bbs_poster.h: one message encoded by the host-BBS
// writer, then placed at the ends of the files as they are.
#include "tests/harness/bbs_poster.h"
#include "tools/bbs_layout.h"
#include "tools/bbs_writer.h"
#include "platform/dos.h"
#include <unistd.h>

using namespace bbs_layout;

namespace {

// Both public calls take the MSGINFO.BBS lock first, change the message files, write the new
// counts last and then release the lock. The small helpers report a short read or write as
// failure, and a failure stops the remaining writes but undoes none already made. This limit
// bounds how long either call waits for the lock before it gives up.
const uint32_t LOCK_WAIT_MS = 30000;

int32_t size_of(int h) { return dos_seek(h, 0, DOS_SEEK_END); }

// The seek inside size_of also leaves the position at the end, which is where the write has to
// land.
bool append(int h, const std::string &bytes) {
    return size_of(h) >= 0 && dos_write(h, bytes.data(), uint32_t(bytes.size())) == int32_t(bytes.size());
}

bool put_at(int h, int32_t at, const std::string &bytes) {
    return dos_seek(h, at, DOS_SEEK_SET) == at && dos_write(h, bytes.data(), uint32_t(bytes.size())) == int32_t(bytes.size());
}

bool get_at(int h, int32_t at, std::string *bytes, size_t n) {
    bytes->assign(n, '\0');
    return dos_seek(h, at, DOS_SEEK_SET) == at && dos_read(h, bytes->data(), uint32_t(n)) == int32_t(n);
}

// Adds to a 16-bit word in place; a negative delta subtracts, so 12 with -1 becomes 11.
void add16(std::string &b, size_t at, int delta) {
    put16(b, at, uint16_t(get16(reinterpret_cast<const uint8_t *>(b.data() + at)) + delta));
}

// MSGINFO.BBS open and locked, its bytes read; -1 when it cannot be.
int lock_info(std::string *info) {
    int h = dos_open("MSGINFO.BBS", DOS_RDWR | DOS_DENY_NONE);
    if (h < 0) return -1;
    if (dos_lock_wait(h, 0, INFO_SIZE, LOCK_WAIT_MS) == 0 && get_at(h, 0, info, INFO_SIZE)) return h;
    dos_close(h);
    return -1;
}

void unlock_info(int h) {
    dos_unlock(h, 0, INFO_SIZE);
    dos_close(h);
}

}  // namespace

uint16_t bbs_append_message(const bbs_post &p, uint32_t pause_us) {
    std::string info;
    int ih = lock_info(&info);
    if (ih < 0) return 0;
    bbs_description d;
    bbs_message m;
    m.number = uint16_t(get16(reinterpret_cast<const uint8_t *>(info.data() + INFO_HIGH)) + 1);
    m.area = p.area;
    m.to = p.to;
    m.from = p.from;
    m.subject = p.subject;
    m.text = p.text;
    d.messages = {m};
    bbs_base_bytes b;
    const char *names[4] = {"MSGTXT.BBS", "MSGHDR.BBS", "MSGIDX.BBS", "MSGTOIDX.BBS"};
    int h[4];
    // Opening all four files before the first write means that one that won't open stops the post
    // with nothing changed.
    for (int i = 0; i < 4; i++) h[i] = dos_open(names[i], DOS_RDWR | DOS_DENY_NONE);
    bool ok = h[0] >= 0 && h[1] >= 0 && h[2] >= 0 && h[3] >= 0 && bbs_encode_base(d, &b, nullptr);
    // The message was encoded as if alone, so its first block must be moved to the present end of
    // the text file: with ten blocks there, it starts at block 10.
    if (ok) put16(b.headers, HDR_FIRST_BLOCK, uint16_t(size_of(h[0]) / TXT_BLOCK));
    const std::string *parts[4] = {&b.texts, &b.headers, &b.msgidx, &b.index};
    // Text goes first and the header after it, so a header on disk has its text already. The pause
    // also follows the last append, while the counts are still old.
    for (int i = 0; i < 4 && ok; i++) {
        ok = append(h[i], *parts[i]);
        if (pause_us) usleep(pause_us);
    }
    if (ok) {
        // A total of 0 means an empty base, so the new message is its lowest too.
        if (get16(reinterpret_cast<const uint8_t *>(info.data() + INFO_TOTAL)) == 0) put16(info, INFO_LOW, m.number);
        put16(info, INFO_HIGH, m.number);
        add16(info, INFO_TOTAL, 1);
        // Areas count from 1 with two bytes each: area 3 is at INFO_BOARD + 4.
        add16(info, INFO_BOARD + 2 * size_t(p.area - 1), 1);
        ok = put_at(ih, 0, info);
    }
    for (int i = 0; i < 4; i++)
        if (h[i] >= 0) dos_close(h[i]);
    unlock_info(ih);
    return ok ? m.number : 0;
}

bool bbs_delete_message(size_t index) {
    std::string info, hdr;
    int ih = lock_info(&info);
    if (ih < 0) return false;
    int h = dos_open("MSGHDR.BBS", DOS_RDWR | DOS_DENY_NONE);
    int32_t at = int32_t(index * HDR_SIZE);
    // An index past the end fails as a short read, and a header already deleted is refused so that
    // the counts don't drop twice.
    bool ok = h >= 0 && get_at(h, at, &hdr, HDR_SIZE) && !(hdr[HDR_ATTR] & ATTR_DELETED);
    if (ok) {
        hdr[HDR_ATTR] = char(hdr[HDR_ATTR] | ATTR_DELETED);
        add16(info, INFO_TOTAL, -1);
        add16(info, INFO_BOARD + 2 * size_t(uint8_t(hdr[HDR_AREA]) - 1), -1);
        ok = put_at(h, at, hdr) && put_at(ih, 0, info);
    }
    if (h >= 0) dos_close(h);
    unlock_info(ih);
    return ok;
}
