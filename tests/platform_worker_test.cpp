// The worker thread: jobs run one at a time in the order handed, what a job
// wrote is there for the owner once worker_wait returns, and the thread
// blocks the signals the program waits for (the line's hang-up, Ctrl-C), so
// that they reach the program's own thread.
#include "platform/worker.h"
#include <gtest/gtest.h>
#include <csignal>
#include <vector>

namespace {

struct job_log {
    std::vector<int> done;
    int next = 0;
    sigset_t mask;
};

void append_job(void *arg) {
    job_log *log = static_cast<job_log *>(arg);
    log->done.push_back(log->next);
}

void mask_job(void *arg) { pthread_sigmask(SIG_BLOCK, nullptr, &static_cast<job_log *>(arg)->mask); }

TEST(PlatformWorker, JobsRunInOrderAndAreSeenAfterTheWait) {
    worker *w = worker_start();
    ASSERT_NE(w, nullptr);
    job_log log;
    for (int i = 0; i < 500; i++) {
        log.next = i;
        worker_post(w, append_job, &log);
        worker_wait(w);
        ASSERT_EQ(log.done.size(), size_t(i + 1));
        ASSERT_EQ(log.done.back(), i);
    }
    worker_wait(w);             // nothing handed: at once
    worker_stop(w);
}

TEST(PlatformWorker, TheThreadBlocksTheProgramsSignals) {
    worker *w = worker_start();
    ASSERT_NE(w, nullptr);
    job_log log;
    sigemptyset(&log.mask);
    worker_post(w, mask_job, &log);
    worker_stop(w);             // waits for the job
    for (int sig : {SIGHUP, SIGINT, SIGTERM, SIGWINCH}) EXPECT_TRUE(sigismember(&log.mask, sig)) << sig;
    sigset_t mine;
    pthread_sigmask(SIG_BLOCK, nullptr, &mine);
    EXPECT_FALSE(sigismember(&mine, SIGHUP)) << "the owner's mask is left as it was";
}

}  // namespace
