// TWK_CONF.SYS under several nodes and under crashes: real processes
// register callers at the same moment, and a process is killed at random
// moments while it rewrites a large file.
#include "tests/harness/unit.h"
#include "tests/caller_file_fixture.h"
#include "common/call_state.h"
#include "config/config.h"
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <sys/wait.h>
#include <unistd.h>

namespace {

class CallerFileStressTest : public DoorTest {
protected:
    // One node's call in a child process: look the caller up, store his
    // record (registering him), then store it once more in place.
    static void node_call(const char *first, const char *last) {
        call_state_reset();
        call.sharing_enabled = 1;
        call.current_port = LOCAL_PORT;
        snprintf(call.first_name, sizeof call.first_name, "%s", first);
        snprintf(call.last_name, sizeof call.last_name, "%s", last);
        load_caller_record();
        store_caller_record();
        call.caller.in_count++;
        store_caller_record();
    }
    std::string conf() { return read_file("TWK_CONF.SYS"); }
};

TEST_F(CallerFileStressTest, NodesRegisteringAtOnce) {
    enum { NODES = 16 };
    int go[2];
    ASSERT_EQ(0, pipe(go));
    std::vector<pid_t> kids;
    std::set<std::string> want;
    for (int i = 0; i < NODES; i++) {
        // The last two nodes serve one caller at the same time.
        char last[16];
        snprintf(last, sizeof last, "NODE%02d", i < NODES - 2 ? i : 99);
        want.insert(std::string("CALLER ") + last);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            close(go[1]);
            char c;
            if (read(go[0], &c, 1) != 0) _exit(3);      // wait for the start
            node_call("Caller", last);
            // Of the two nodes of one caller, one may find him registered
            // by the other only at its store: it keeps the other's record.
            bool shared = i >= NODES - 2;
            _exit(call.record_pos >= 0 || (shared && call.record_pos == RECORD_KEPT) ? 0 : 1);
        }
        kids.push_back(pid);
    }
    close(go[0]);
    close(go[1]);       // all start now, on a file that does not exist yet
    for (pid_t pid : kids) {
        int st = 0;
        ASSERT_EQ(pid, waitpid(pid, &st, 0));
        EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << st;
    }
    std::string bytes = conf();
    std::vector<std::string> names = expect_sound_conf(bytes);
    EXPECT_EQ(std::vector<std::string>(want.begin(), want.end()), names);
    std::set<uint16_t> points;
    std::vector<caller_record> recs = conf_records(bytes);
    for (size_t i = 1; i + 1 < recs.size(); i++) points.insert(recs[i].point_number);
    ASSERT_EQ(want.size(), points.size());
    EXPECT_EQ(1, *points.begin());
    EXPECT_EQ(uint16_t(want.size()), *points.rbegin());
}

TEST_F(CallerFileStressTest, KilledDuringRewritesLeavesAWholeFile) {
    enum { OLD_CALLERS = 3000, ROUNDS = 30 };
    std::vector<caller_record> old;
    std::set<std::string> old_names;
    for (int i = 0; i < OLD_CALLERS; i++) {
        char name[32];
        snprintf(name, sizeof name, "OLD CALLER %05d", i);
        old.push_back(conf_caller(name, uint16_t(i + 1)));
        old_names.insert(name);
    }
    write_file("TWK_CONF.SYS", conf_file(old));
    srand(20261222);
    size_t last_size = 0;
    for (int round = 0; round < ROUNDS; round++) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            for (int j = 0;; j++) {
                char last[32];
                snprintf(last, sizeof last, "R%02d-%04d", round, j);
                node_call("New", last);
            }
        }
        usleep(useconds_t(rand() % 40000));
        kill(pid, SIGKILL);
        int st = 0;
        ASSERT_EQ(pid, waitpid(pid, &st, 0));

        std::string bytes = conf();
        std::vector<std::string> names = expect_sound_conf(bytes);
        std::set<std::string> present(names.begin(), names.end());
        for (const std::string &n : old_names)
            ASSERT_TRUE(present.count(n)) << "round " << round << " lost " << n;
        EXPECT_GE(bytes.size(), last_size) << "round " << round;
        last_size = bytes.size();
        if (HasFailure()) break;
    }
}

}  // namespace
