// The dying file table of dying_writes.h: the real one, but for the write
// that never happens.
#include "tests/harness/dying_writes.h"
#include "msgbase/post_journal.h"
#include "platform/dos.h"
#include <cstring>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Forks a child whose file table counts writes and journal removals and ends the process at the
// chosen one. The table is swapped in after the fork, so the parent keeps its own. Create and open
// track the journal's handle, from which write and commit tell whether its bytes are committed.
poster_death death;
int writes_seen, removals_seen;
bool journal_dirty;                 // written to since its last commit
int journal_handle = -1;

bool names_journal(const char *path) { return strcmp(path, JOURNAL_FILE) == 0; }

int dying_create(const char *path) {
    int h = dos_real_file_ops.create(path);
    // Closes aren't hooked: a journal handle number returned for another path means the journal
    // was closed, so it is forgotten.
    if (names_journal(path) || h == journal_handle) journal_handle = names_journal(path) ? h : -1;
    return h;
}

int dying_open(const char *path, int mode) {
    int h = dos_real_file_ops.open(path, mode);
    if (names_journal(path) || h == journal_handle) journal_handle = names_journal(path) ? h : -1;
    return h;
}

int32_t dying_write(int handle, const void *buf, uint32_t n) {
    // With at_write 3, two writes pass and the third ends the process; 0 never matches, the count
    // being at least 1.
    if (++writes_seen == death.at_write) {
        if (death.journal_unsynced_lost && journal_dirty) truncate(JOURNAL_FILE, 0);
        _exit(99);
    }
    if (handle == journal_handle) journal_dirty = true;
    return dos_real_file_ops.write(handle, buf, n);
}

int dying_remove(const char *path) {
    if (names_journal(path) && ++removals_seen == death.at_journal_removal) _exit(99);
    return dos_real_file_ops.remove(path);
}

int dying_commit(int handle) {
    int r = dos_real_file_ops.commit(handle);
    // A failed commit leaves the journal dirty.
    if (handle == journal_handle && r == 0) journal_dirty = false;
    return r;
}

}  // namespace

int run_dying(const poster_death &how, const std::function<bool()> &fn) {
    pid_t pid = fork();
    if (pid == 0) {
        static dos_file_ops ops = dos_real_file_ops;
        ops.create = dying_create;
        ops.open = dying_open;
        ops.write = dying_write;
        ops.commit = dying_commit;
        ops.remove = dying_remove;
        death = how;
        writes_seen = removals_seen = 0;
        dos_file_ops_current = &ops;
        // _exit keeps stdio buffers inherited from the parent from being flushed twice.
        _exit(fn() ? 0 : 1);
    }
    int status = -1;
    if (pid > 0) waitpid(pid, &status, 0);
    return status;
}

