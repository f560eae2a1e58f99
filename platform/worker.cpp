// The worker thread: a job slot under a mutex, a condition for each side.
// The thread blocks every signal, so that the program's own (the hang-up of
// the line, Ctrl-C) reach the thread that waits for them.
#include "platform/worker.h"
#include <csignal>
#include <condition_variable>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

struct worker {
    std::mutex lock;
    std::condition_variable posted, done;
    worker_job job = nullptr;       // the job handed and not yet run
    void *arg = nullptr;
    bool stopping = false;
    std::thread thread;
};

static void worker_loop(worker *w) {
    std::unique_lock<std::mutex> hold(w->lock);
    for (;;) {
        w->posted.wait(hold, [w] { return w->job != nullptr || w->stopping; });
        if (!w->job) return;
        worker_job job = w->job;
        void *arg = w->arg;
        hold.unlock();
        job(arg);
        hold.lock();
        w->job = nullptr;
        w->done.notify_one();
    }
}

worker *worker_start() {
    worker *w = new (std::nothrow) worker;
    if (!w) return nullptr;
    sigset_t all, kept;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &kept);     // the new thread starts with this mask
    bool started = true;
    try {
        w->thread = std::thread(worker_loop, w);
    } catch (const std::system_error &) {
        started = false;
    }
    pthread_sigmask(SIG_SETMASK, &kept, nullptr);
    if (!started) {
        delete w;
        return nullptr;
    }
    return w;
}

void worker_post(worker *w, worker_job job, void *arg) {
    std::lock_guard<std::mutex> hold(w->lock);
    w->job = job;
    w->arg = arg;
    w->posted.notify_one();
}

void worker_wait(worker *w) {
    std::unique_lock<std::mutex> hold(w->lock);
    w->done.wait(hold, [w] { return w->job == nullptr; });
}

void worker_stop(worker *w) {
    {
        std::unique_lock<std::mutex> hold(w->lock);
        w->done.wait(hold, [w] { return w->job == nullptr; });
        w->stopping = true;
        w->posted.notify_one();
    }
    w->thread.join();
    delete w;
}
