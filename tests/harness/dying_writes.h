// A process that dies at its Nth write to a file, or instead of removing the
// poster's journal, as kill -9 leaves it (or as a power cut may: what it
// wrote to the journal of the message poster since the journal's last
// commit lost too), for the kill-point tests of the poster and the reply
// import.
#pragma once
#include <functional>

struct poster_death {
    int at_write = 0;               // dies before this dos_write (1-based); 0: never
    bool journal_unsynced_lost = false;  // TWKPOST.JNL emptied unless committed since its last write
    int at_journal_removal = 0;     // dies instead of this removal of TWKPOST.JNL (1-based); 0: never
};
// Runs fn in a child that dies as `death` says: its wait status (exit 0
// when fn returned true, 1 when false, 99 when it died).
int run_dying(const poster_death &death, const std::function<bool()> &fn);
