// A worker thread: one job at a time, handed to it by one owner, which may
// go on with other work while the job runs.  The owner hands the next job
// only after worker_wait, so the worker never queues: what a job touches
// belongs to the worker from worker_post until worker_wait returns.
#pragma once

struct worker;
typedef void (*worker_job)(void *arg);

// A new idle worker; nullptr when no thread can be made (the owner then
// does the work itself).
worker *worker_start();
// Hands the worker job(arg); the worker must be idle.
void worker_post(worker *w, worker_job job, void *arg);
// Until the job handed last has run (at once when it has, or none was).
void worker_wait(worker *w);
// Waits for the job, ends the thread and frees the worker.
void worker_stop(worker *w);
