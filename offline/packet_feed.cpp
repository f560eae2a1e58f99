// The feed from the export to the packet writers: the writers offered this
// call, the export's feed that hands each message on to every one of them,
// the pack's counts, and the closing step that removes the packets' files.
//
// The writers' work leaves the export's thread: from the second message on
// each feed call is recorded in a buffer, and a worker hands each full
// buffer on to the writers, in order, while the export fills the other.
// The first message goes to the writers at once, on the export's thread, so
// that a writer makes its files there.  With a test's file table there is
// no worker: the buffers are handed on by the export's thread as they fill.
#include "offline/offline.h"
#include "common/bytes.h"
#include "common/call_state.h"
#include "common/text.h"
#include "msgbase/hudson.h"
#include "msgbase/msgbase.h"
#include "platform/dos.h"
#include "platform/worker.h"
#include <cassert>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace {

void hand_message(const offline_message &m) {
    for (int i = 0; i < call.pack_writer_count; i++) call.pack_writers[i]->message(m);
}

void hand_line(const char *text, size_t len) {
    for (int i = 0; i < call.pack_writer_count; i++) call.pack_writers[i]->line(text, len);
}

void hand_message_end() {
    for (int i = 0; i < call.pack_writer_count; i++) call.pack_writers[i]->message_end();
}

// The records: a kind byte, then for a message its header, the to-caller
// byte and its number (16-bit), for a line its length (16-bit) and bytes.
enum : uint8_t { FEED_MESSAGE = 'M', FEED_LINE = 'L', FEED_END = 'E' };
enum : uint32_t {
    FEED_BUFFER = 65536,
    MESSAGE_RECORD = 1 + HEADER_SIZE + 1 + 2,
    LINE_RECORD = 1 + 2,                // and the line's bytes
};

struct feed_queue {
    bool on;                    // the feed goes through the buffers
    worker *w;                  // nullptr: the buffers are handed on by this thread
    uint8_t *fill, *handed;     // the buffer being filled, the one being handed on
    uint32_t used, handed_used;
} queue;

void hand_records(const uint8_t *at, uint32_t n) {
    const uint8_t *end = at + n;
    while (at < end) {
        uint8_t kind = *at++;
        if (kind == FEED_MESSAGE) {
            hand_message(offline_message{at, at[HEADER_SIZE] != 0, get_le16(at + HEADER_SIZE + 1)});
            at += MESSAGE_RECORD - 1;
        } else if (kind == FEED_LINE) {
            uint16_t len = get_le16(at);
            hand_line(reinterpret_cast<const char *>(at + 2), len);
            at += LINE_RECORD - 1 + len;
        } else {
            hand_message_end();
        }
    }
}

void hand_job(void *) { hand_records(queue.handed, queue.handed_used); }

// The filled buffer goes to be handed on, once the one before has been.
void pass_buffer() {
    if (queue.w) worker_wait(queue.w);
    std::swap(queue.fill, queue.handed);
    queue.handed_used = queue.used;
    queue.used = 0;
    if (queue.w) worker_post(queue.w, hand_job, nullptr);
    else hand_job(nullptr);
}

// Room for a record of n bytes; nullptr (never for the export's records,
// which are far smaller than a buffer) when it cannot fit in one.
uint8_t *record_room(uint32_t n) {
    if (n > FEED_BUFFER) return nullptr;
    if (FEED_BUFFER - queue.used < n) pass_buffer();
    uint8_t *at = queue.fill + queue.used;
    queue.used += n;
    return at;
}

// Without the memory for the buffers the writers are fed directly.
void start_queue() {
    queue.fill = static_cast<uint8_t *>(malloc(FEED_BUFFER));
    queue.handed = static_cast<uint8_t *>(malloc(FEED_BUFFER));
    if (!queue.fill || !queue.handed) {
        free(queue.fill);
        free(queue.handed);
        queue = feed_queue{};
        return;
    }
    queue.on = true;
    queue.w = dos_file_ops_current == &dos_real_file_ops ? worker_start() : nullptr;
}

// Everything recorded handed on to the writers, and the worker gone.
void stop_queue() {
    if (!queue.on) return;
    if (queue.used) pass_buffer();
    if (queue.w) worker_stop(queue.w);
    free(queue.fill);
    free(queue.handed);
    queue = feed_queue{};
}

void feed_message(const uint8_t *header, bool to_caller) {
    uint8_t area = hdr_area(header);
    call.packed_count++;
    if (area < AREA_COUNT) {            // the selection exports areas 1..200 only
        call.packed_in_area[area]++;
        if (to_caller) call.packed_to_caller[area]++;
    }
    if (call.packed_count == 2 && !queue.on) start_queue();
    uint8_t *at = queue.on ? record_room(MESSAGE_RECORD) : nullptr;
    if (!at) {
        hand_message(offline_message{header, to_caller, call.packed_count});
        return;
    }
    at[0] = FEED_MESSAGE;
    memcpy(at + 1, header, HEADER_SIZE);
    at[1 + HEADER_SIZE] = to_caller ? 1 : 0;
    put_le16(at + 2 + HEADER_SIZE, call.packed_count);
}

void feed_line(const char *text, size_t len) {
    uint8_t *at = queue.on && len <= 0xFFFF ? record_room(LINE_RECORD + uint32_t(len)) : nullptr;
    if (!at) {
        stop_queue();               // what came before goes first; the rest directly
        hand_line(text, len);
        return;
    }
    at[0] = FEED_LINE;
    put_le16(at + 1, uint16_t(len));
    memcpy(at + LINE_RECORD, text, len);
}

void feed_message_end() {
    uint8_t *at = queue.on ? record_room(1) : nullptr;
    if (!at) {
        hand_message_end();
        return;
    }
    at[0] = FEED_END;
}

const export_feed writers_feed = {feed_message, feed_line, feed_message_end};

}  // namespace

void offline_add_writer(const packet_writer *w) {
    assert(call.packet_writer_count < PACKET_WRITERS_MAX);
    call.packet_writers[call.packet_writer_count++] = w;
    call.pack_writers[call.pack_writer_count++] = w;
}

void offline_pack_with(const packet_writer *w) {
    call.pack_writer_count = 0;
    for (int i = 0; i < call.packet_writer_count; i++)
        if (call.packet_writers[i] == w) call.pack_writers[call.pack_writer_count++] = w;
}

void offline_pack_directory(char *out, size_t size, const char *where) {
    if (call.pack_writer_count == 0) str_copy(out, size, "");
    else packet_dir_name(out, size, call.pack_writers[0]->directory, where);
}

void offline_begin_pack() {
    stop_queue();
    if (call.pack_writer_count == 0) return;
    call.packed_count = 0;
    for (int k = 0; k < AREA_COUNT; k++) call.packed_in_area[k] = call.packed_to_caller[k] = 0;
    call.feed = &writers_feed;
    for (int i = 0; i < call.pack_writer_count; i++) call.pack_writers[i]->begin();
}

void offline_end_pack() {
    stop_queue();
    if (call.pack_writer_count == 0) return;
    call.feed = nullptr;
    for (int i = 0; i < call.pack_writer_count; i++) call.pack_writers[i]->end();
    board_texts_close();
    scratch_remove();
}

void offline_archive_patterns(char *out, size_t size) {
    for (int i = 0; i < call.pack_writer_count; i++) {
        char pattern[64];
        call.pack_writers[i]->archive_pattern(pattern, sizeof pattern);
        str_append(out, size, " ");
        str_append(out, size, pattern);
    }
}

// A run that ends in the middle of the pack (a lost carrier) leaves the
// packet files as they would be without the worker: what the export had
// fed is handed on to the writers before their streams are closed.
void offline_stop_feed() { stop_queue(); }

// With SysOpOut in force the packets are the sysop's output and stay; the
// scratch files go either way.  Without a format offered nothing is looked at.
void offline_remove_packet_files() {
    if (call.packet_writer_count == 0) return;
    if (call.SysOpOut[0] == 0)
        for (int i = 0; i < call.packet_writer_count; i++) call.packet_writers[i]->remove();
    scratch_remove();
}

uint16_t offline_message_count() { return call.packed_count; }
uint16_t offline_area_count(int area) { return area >= 0 && area < AREA_COUNT ? call.packed_in_area[area] : 0; }
uint16_t offline_area_to_caller(int area) { return area >= 0 && area < AREA_COUNT ? call.packed_to_caller[area] : 0; }

bool offline_area_listed(int area) {
    return area >= 1 && area < AREA_COUNT && (call.area_table[area].short_name[0] || offline_area_count(area) != 0);
}

void offline_area_name(int area, char *out, size_t size) {
    if (call.area_table[area].short_name[0]) str_copy(out, size, call.area_table[area].short_name);
    else str_format(out, size, "Group %d", area);
}
