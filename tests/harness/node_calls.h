// Several door calls at once on one BBS directory, one thread per node: a
// meeting point so that the nodes reach the step under test together, and
// what each node's run came to.
#pragma once
#include "tests/harness/call_harness.h"
#include "tools/bbs_writer.h"
#include <chrono>
#include <fstream>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Every node waits here until all have come; one that never comes does
// not hold the others for more than the time-out.
class rendezvous {
public:
    explicit rendezvous(int n) : left_(n) {}
    void arrive() {
        std::unique_lock<std::mutex> lock(m_);
        if (--left_ <= 0) cv_.notify_all();
        cv_.wait_for(lock, std::chrono::seconds(30), [this] { return left_ <= 0; });
    }
private:
    std::mutex m_;
    std::condition_variable cv_;
    int left_;
};

struct node_run {
    int code = -1;
    std::string peer_dir = bbs_make_temp_dir("twknode");   // the caller's side
    std::string failure;
    std::string said;               // what the door said at the step under test
    ~node_run() { bbs_remove_dir(peer_dir); }
};

// Waits for the prompt and types the keys; false (the reason in failure)
// when it never came.
inline bool step(door_call &c, node_run &r, const std::string &prompt, const std::string &keys) {
    if (!c.expect(prompt, 40000)) {
        r.failure = "no \"" + prompt + "\" in:\n" + c.unseen();
        return false;
    }
    if (!keys.empty()) c.send(keys);
    return true;
}

// The drop file and exit information of a caller on a node, in dir.
inline void write_node_caller(const std::string &dir, const bbs_description &d, char node, const std::string &first,
                              const std::string &last, uint16_t user_record) {
    bbs_description n = d;
    n.node = node;
    n.caller.first = first;
    n.caller.last = last;
    n.caller.user_record = user_record;
    std::ofstream(dir + "/" + bbs_dorinfo_name(node), std::ios::binary) << bbs_encode_dorinfo(n);
    std::ofstream(dir + "/" + bbs_exitinfo_name(node), std::ios::binary) << bbs_encode_exitinfo(n);
}

// One thread per caller, each running run(fx, caller, its node_run, meet)
// with one meeting point for all; returns when every node is done.
template <class Caller, class Run>
void run_nodes_together(const bbs_fixture &fx, const std::vector<Caller> &callers, std::vector<node_run> &runs,
                        Run run) {
    rendezvous meet(int(callers.size()));
    std::vector<std::thread> threads;
    for (size_t i = 0; i < callers.size(); i++)
        threads.emplace_back(run, std::cref(fx), std::cref(callers[i]), std::ref(runs[i]), std::ref(meet));
    for (std::thread &t : threads) t.join();
}
