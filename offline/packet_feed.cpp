// The feed from the export to the packet writers: the writers offered this
// call, the export's feed that hands each message on to every one of them,
// the pack's counts, and the closing step that removes the packets' files.
#include "offline/offline.h"
#include "common/call_state.h"
#include "common/text.h"
#include "msgbase/hudson.h"
#include "msgbase/msgbase.h"
#include <cassert>

namespace {

void feed_message(const uint8_t *header, bool to_caller) {
    uint8_t area = hdr_area(header);
    call.packed_count++;
    if (area < AREA_COUNT) {            // the selection exports areas 1..200 only
        call.packed_in_area[area]++;
        if (to_caller) call.packed_to_caller[area]++;
    }
    offline_message m{header, to_caller, call.packed_count};
    for (int i = 0; i < call.pack_writer_count; i++) call.pack_writers[i]->message(m);
}

void feed_line(const char *text, size_t len) {
    for (int i = 0; i < call.pack_writer_count; i++) call.pack_writers[i]->line(text, len);
}

void feed_message_end() {
    for (int i = 0; i < call.pack_writer_count; i++) call.pack_writers[i]->message_end();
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
    if (call.pack_writer_count == 0) return;
    call.packed_count = 0;
    for (int k = 0; k < AREA_COUNT; k++) call.packed_in_area[k] = call.packed_to_caller[k] = 0;
    call.feed = &writers_feed;
    for (int i = 0; i < call.pack_writer_count; i++) call.pack_writers[i]->begin();
}

void offline_end_pack() {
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
