// After a call that was cut short (carrier dropped, door killed, disk full)
// or after several nodes at once: what the door left in the BBS directory,
// checked against a snapshot taken before.  Every MSGHDR.BBS and MSGTOIDX.BBS
// record must be whole and may differ from before only by the door's marks;
// TWK_CONF.SYS must have its sentinels, whole records and sorted names.  The
// checks describe what they found; the tests decide what it should be.
#pragma once
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>
#include "tools/bbs_writer.h"

// The shared files of a BBS directory, byte for byte.
struct base_snapshot {
    std::string headers, index, lastread, users, conf;
    std::map<char, std::string> exitinfo;       // node -> EXITINFn.BBS
};
base_snapshot take_snapshot(const std::string &dir, const std::string &nodes = "1");

// The door's marks found in the base.  `faults` lists every change that is
// not a mark: a torn or resized file, a field other than times-read and
// the received bit, a received bit on mail to someone else, an index record
// that is neither as before nor stamped.
struct base_marks {
    std::map<uint16_t, int> times_read_added;   // message number -> count added (changed ones)
    std::set<uint16_t> received_set;            // received bit newly set
    std::set<uint16_t> stamped;                 // MSGTOIDX.BBS record newly stamped
    std::vector<std::string> faults;
    std::set<uint16_t> marked() const;          // the numbers of times_read_added
};
// `callers`: the names whose mail may get the received bit and the stamp.
// With `may_grow` (other nodes posting meanwhile) MSGHDR.BBS and
// MSGTOIDX.BBS may have whole records appended; only the records that were
// there before are compared.
base_marks find_marks(const base_snapshot &before, const std::string &dir,
                      const std::set<std::string> &callers, bool may_grow = false);

// TWK_CONF.SYS as the door must always leave it.
struct conf_entry { std::string name; uint16_t point; uint16_t out_count, in_count; uint32_t read_total; };
struct conf_check {
    std::vector<conf_entry> callers;            // between the sentinels, in file order
    std::vector<std::string> faults;            // size, sentinels, order
};
conf_check check_conf(const std::string &dir);
const conf_entry *conf_find(const conf_check &c, const std::string &name);

// The node's five bundle files that are still on disk.
std::vector<std::string> bundle_files_left(const std::string &dir, char node = '1');

// A caller's TWK_CONF.SYS record with saved defaults, for the fixtures.
bbs_conf_record saved_caller(const std::string &name, const std::set<int> &areas, int packer, int protocol,
                             uint16_t point);

// s upper-cased, for comparing names as the BBS files keep them.
std::string upper_copy(std::string s);

// Joins a list of faults for a failure message.
std::string join_lines(const std::vector<std::string> &lines);
