// What bench/nodes_bench.py's nodes must have left in the BBS directory,
// with the base checks of the tests (tests/harness/base_check, the host-BBS
// writer's bbs_base_faults):
//
//     nodes_check BEFORE DIR [-p NAME]... [-r NAME:COUNT]...
//
// BEFORE holds MSGHDR.BBS and MSGTOIDX.BBS as they were; -p names a caller
// whose door packed and delivered a bundle, -r one whose door posted COUNT
// replies (subjects "Bench NAME k", k from 0).  Afterwards the five base
// files agree; every header that was there holds exactly the marks of the
// packing doors that took it (each takes every public message and the
// private ones addressed to him, and marks each once, his own mail with the
// received bit and the index stamp); the headers after them are the replies,
// each posted once, under its caller's name; TWK_CONF.SYS is whole, each
// packing caller's counters counted once.  Prints each fault, exit status
// 1 when there is one.
#include "tests/harness/base_check.h"
#include "tools/bbs_layout.h"
#include "tools/bbs_writer.h"
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

struct expectation {
    std::set<std::string> packers;              // upper-case names
    std::map<std::string, int> posters;         // upper-case name -> replies
};

void check_marks(const base_snapshot &before, const std::string &dir, const expectation &e,
                 std::vector<std::string> &faults) {
    base_marks m = find_marks(before, dir, e.packers, !e.posters.empty());
    faults.insert(faults.end(), m.faults.begin(), m.faults.end());
    for (size_t r = 0; (r + 1) * bbs_layout::HDR_SIZE <= before.headers.size(); r++) {
        bbs_header h = bbs_decode_header(reinterpret_cast<const uint8_t *>(before.headers.data()) +
                                         r * bbs_layout::HDR_SIZE);
        bool to_packer = e.packers.count(upper_copy(h.to)) > 0;
        bool is_private = h.attr & bbs_layout::ATTR_PRIVATE;
        int want = is_private ? (to_packer ? 1 : 0) : int(e.packers.size());
        auto got = m.times_read_added.find(h.number);
        int added = got == m.times_read_added.end() ? 0 : got->second;
        std::string at = "message " + std::to_string(h.number) + ": ";
        if (added != want)
            faults.push_back(at + "read " + std::to_string(added) + " times, by " + std::to_string(want) + " nodes");
        bool marked_received = m.received_set.count(h.number) || (h.attr & bbs_layout::ATTR_RECEIVED);
        if (to_packer && !marked_received) faults.push_back(at + "to a packing caller, not received");
    }
}

void check_replies(const base_snapshot &before, const std::string &dir, const expectation &e,
                   std::vector<std::string> &faults) {
    std::vector<bbs_header> headers = bbs_read_headers(dir);
    size_t first = before.headers.size() / bbs_layout::HDR_SIZE;
    std::map<std::string, int> seen;            // "NAME: subject" -> copies
    for (size_t i = first; i < headers.size(); i++) {
        const bbs_header &h = headers[i];
        std::string from = upper_copy(h.from);
        if (!e.posters.count(from)) {
            faults.push_back("message " + std::to_string(h.number) + " from " + h.from + " posted by no poster");
            continue;
        }
        seen[from + ": " + h.subject]++;
    }
    for (const auto &[name, count] : e.posters)
        for (int k = 0; k < count; k++) {
            std::string key = name + ": Bench " + name + " " + std::to_string(k);
            auto it = seen.find(key);
            int copies = it == seen.end() ? 0 : it->second;
            if (copies != 1) faults.push_back("reply \"" + key + "\" posted " + std::to_string(copies) + " times");
        }
}

void check_callers(const std::string &dir, const expectation &e, std::vector<std::string> &faults) {
    conf_check c = check_conf(dir);
    faults.insert(faults.end(), c.faults.begin(), c.faults.end());
    for (const std::string &name : e.packers) {
        const conf_entry *entry = conf_find(c, name);
        if (!entry) faults.push_back(name + ": not in TWK_CONF.SYS");
        else if (entry->out_count != 1) faults.push_back(name + ": out count " + std::to_string(entry->out_count));
    }
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: nodes_check BEFORE DIR [-p NAME]... [-r NAME:COUNT]...\n");
        return 2;
    }
    expectation e;
    for (int i = 3; i + 1 < argc; i += 2) {
        std::string value = argv[i + 1];
        if (!strcmp(argv[i], "-p")) {
            e.packers.insert(upper_copy(value));
        } else if (!strcmp(argv[i], "-r") && value.find(':') != std::string::npos) {
            size_t colon = value.rfind(':');
            e.posters[upper_copy(value.substr(0, colon))] = atoi(value.c_str() + colon + 1);
        } else {
            fprintf(stderr, "nodes_check: %s %s?\n", argv[i], argv[i + 1]);
            return 2;
        }
    }
    base_snapshot before = take_snapshot(argv[1]);
    std::vector<std::string> faults = bbs_base_faults(argv[2]);
    check_marks(before, argv[2], e, faults);
    check_replies(before, argv[2], e, faults);
    check_callers(argv[2], e, faults);
    for (const std::string &f : faults) printf("%s\n", f.c_str());
    return faults.empty() ? 0 : 1;
}
