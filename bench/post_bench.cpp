// Posting a reply packet against the input/output floor.  In a BBS made by
// bench/post_bench.py (QWK id BENCH, the packet in TWK\BENCH.REP), the
// reply import runs in process as after an upload that added the packet:
// UNPACK, the checks, the posting.  Every write, commit, create and delete
// it makes is recorded; the floor then does the same in a scratch
// directory, in one process and in the same order: the same bytes to the
// same number of files, the same commits.  Prints both times, the commits,
// the bytes, and the longest time a batch's journal stood (from its
// creation to its deletion: about as long as the locks were held).
// Built and run by bench/post_bench.py:  post_bench BBS_DIR SCRATCH_DIR
#include "bundle/bundle.h"
#include "comm/comm.h"
#include "common/call_state.h"
#include "common/text.h"
#include "msgbase/msgbase.h"
#include "offline/reply.h"
#include "platform/dos.h"
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// One file operation of the import: write n bytes, commit, create or delete.
struct op {
    char kind;                  // 'w', 'c', 'n' (create), 'd'
    int file;                   // index into names
    uint32_t n;
    std::chrono::steady_clock::time_point when;
};
std::vector<op> trace;
std::vector<std::string> names;
std::map<int, int> file_of;     // handle -> index into names

int index_of(const char *path) {
    for (size_t i = 0; i < names.size(); i++)
        if (names[i] == path) return int(i);
    names.push_back(path);
    return int(names.size() - 1);
}

int traced_open(const char *path, int mode) {
    int h = dos_real_file_ops.open(path, mode);
    if (h >= 0) file_of[h] = index_of(path);
    return h;
}

int traced_create(const char *path) {
    int h = dos_real_file_ops.create(path);
    if (h >= 0) {
        file_of[h] = index_of(path);
        trace.push_back({'n', file_of[h], 0, std::chrono::steady_clock::now()});
    }
    return h;
}

int32_t traced_write(int h, const void *buf, uint32_t n) {
    int32_t r = dos_real_file_ops.write(h, buf, n);
    if (r > 0) trace.push_back({'w', file_of.count(h) ? file_of[h] : index_of("?"), uint32_t(r), std::chrono::steady_clock::now()});
    return r;
}

int traced_commit(int h) {
    trace.push_back({'c', file_of.count(h) ? file_of[h] : index_of("?"), 0, std::chrono::steady_clock::now()});
    return dos_real_file_ops.commit(h);
}

int traced_remove(const char *path) {
    int r = dos_real_file_ops.remove(path);
    if (r == 0) trace.push_back({'d', index_of(path), 0, std::chrono::steady_clock::now()});
    return r;
}

double seconds_since(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// The call as the door has it when an upload has landed: a local caller
// with every area, the QWK id, the log open.
void take_call() {
    call_state_reset();
    str_copy(call.caller_name, sizeof call.caller_name, "JOHN SMITH");
    str_copy(call.qwk_id, sizeof call.qwk_id, "BENCH");
    call.node_char = '1';
    call.current_port = 255;
    call.privileged = true;
    call.user_record_number = 1;
    fill_month_names();
    load_area_table();
    open_system_log();
}

// The trace again, with plain system calls: every file from empty, the
// bytes appended.
double floor_run(const std::string &scratch) {
    static char zeros[1 << 20];
    std::vector<int> fd(names.size(), -1);
    auto t = std::chrono::steady_clock::now();
    for (const op &o : trace) {
        std::string path = scratch + "/" + std::to_string(o.file);
        int &h = fd[size_t(o.file)];
        if (o.kind == 'n' || (h < 0 && o.kind != 'd')) {
            if (h >= 0) close(h);
            h = open(path.c_str(), O_CREAT | O_WRONLY | (o.kind == 'n' ? O_TRUNC : O_APPEND), 0644);
        }
        if (o.kind == 'w') {
            for (uint32_t left = o.n; left;) {
                uint32_t k = left < sizeof zeros ? left : uint32_t(sizeof zeros);
                if (write(h, zeros, k) != ssize_t(k)) { perror("write"); exit(1); }
                left -= k;
            }
        } else if (o.kind == 'c') {
            fsync(h);
        } else if (o.kind == 'd') {
            if (h >= 0) close(h);
            h = -1;
            unlink(path.c_str());
        }
    }
    double seconds = seconds_since(t);
    for (int h : fd)
        if (h >= 0) close(h);
    for (size_t i = 0; i < names.size(); i++) unlink((scratch + "/" + std::to_string(i)).c_str());
    return seconds;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: post_bench BBS_DIR SCRATCH_DIR\n");
        return 2;
    }
    if (chdir(argv[1]) != 0) { perror(argv[1]); return 1; }
    setenv("DOS_ROOT", argv[1], 1);
    take_call();
    dos_file_ops ops = dos_real_file_ops;
    ops.open = traced_open;
    ops.create = traced_create;
    ops.write = traced_write;
    ops.commit = traced_commit;
    ops.remove = traced_remove;
    twk_listing before = {};
    dos_file_ops_current = &ops;
    auto t = std::chrono::steady_clock::now();
    import_reply_packets(before);
    double door = seconds_since(t);
    dos_file_ops_current = &dos_real_file_ops;
    close_system_log();
    uint64_t bytes = 0;
    int commits = 0;
    double longest = 0;
    std::chrono::steady_clock::time_point created;
    for (const op &o : trace) {
        bytes += o.kind == 'w' ? o.n : 0;
        commits += o.kind == 'c';
        if (names[size_t(o.file)] != "TWKPOST.JNL") continue;
        if (o.kind == 'n') created = o.when;
        if (o.kind == 'd') longest = std::max(longest, std::chrono::duration<double>(o.when - created).count());
    }
    double floor = floor_run(argv[2]);
    printf("door %.4f\nfloor %.4f\ncommits %d\nbytes %llu\njournal %.4f\n", door, floor, commits,
           (unsigned long long)bytes, longest);
    return 0;
}
