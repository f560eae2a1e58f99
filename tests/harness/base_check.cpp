// The base checks after faults and concurrent nodes: record by record
// against the snapshot, with the layouts of the host-BBS writer.
#include "tests/harness/base_check.h"
#include "tools/bbs_layout.h"
#include "tools/bbs_writer.h"
#include <cctype>
#include <cstring>
#include <unistd.h>

using namespace bbs_layout;

namespace {

// Compares byte strings taken before a door call with the files it left, so a test can tell marks
// from damage. take_snapshot fills the "before" side; find_marks reads the files again, checks
// their sizes first and then hands each old record with its successor to compare_header and
// compare_index, which collect marks and faults in one base_marks. check_conf needs no snapshot,
// since the caller file carries its own rules. Nothing here fails a test: faults are returned as
// text, and a test has to look at them.
std::string read_or_empty(const std::string &path) {
    std::string b;
    bbs_read_file(path, &b);
    return b;
}

const uint8_t *bytes_at(const std::string &s, size_t at) {
    return reinterpret_cast<const uint8_t *>(s.data() + at);
}

// The length-15 stamp and its NUL over the first 17 bytes of a record.
const std::string READ_STAMP("\x0f* Read by VLT *\0", 17);

// One header: equal but for times-read and the received bit.
void compare_header(const std::string &old_h, const std::string &new_h, size_t r,
                    const std::set<std::string> &callers, base_marks *m) {
    const uint8_t *o = bytes_at(old_h, 0), *n = bytes_at(new_h, 0);
    uint16_t number = get16(o + HDR_NUMBER);
    std::string where = "header " + std::to_string(r) + " (message " + std::to_string(number) + ")";
    for (int i = 0; i < HDR_SIZE; i++) {
        // Both bytes of the count are passed over here and compared as one number below.
        if (i == HDR_TIMES_READ || i == HDR_TIMES_READ + 1) continue;
        // Masking the received bit out of the attribute byte lets that bit change while a change
        // to its other seven bits is still a fault.
        uint8_t mask = i == HDR_ATTR ? uint8_t(~ATTR_RECEIVED) : 0xFF;
        if ((o[i] & mask) != (n[i] & mask)) {
            m->faults.push_back(where + ": byte " + std::to_string(i) + " changed");
            // One foreign byte ends the comparison, so a damaged header gives a single fault and
            // adds no marks.
            return;
        }
    }
    // Widened to int so that a lower count shows as negative: 5 before and 4 now gives -1, where
    // 16-bit arithmetic would give 65535.
    int added = int(get16(n + HDR_TIMES_READ)) - int(get16(o + HDR_TIMES_READ));
    if (added < 0) m->faults.push_back(where + ": times read went down");
    if (added > 0) m->times_read_added[number] = added;
    bool got_bit = !(o[HDR_ATTR] & ATTR_RECEIVED) && (n[HDR_ATTR] & ATTR_RECEIVED);
    bool lost_bit = (o[HDR_ATTR] & ATTR_RECEIVED) && !(n[HDR_ATTR] & ATTR_RECEIVED);
    if (lost_bit) m->faults.push_back(where + ": received bit cleared");
    if (got_bit) {
        m->received_set.insert(number);
        // The addressee comes from the old header; callers must already be upper-cased, as
        // find_marks does.
        std::string to = bbs_decode_header(o).to;
        if (!callers.count(upper_copy(to))) m->faults.push_back(where + ": received bit on mail to " + to);
        if (added == 0) m->faults.push_back(where + ": received bit without a read");
    }
}

void compare_index(const std::string &old_r, const std::string &new_r, uint16_t number,
                   const std::set<std::string> &callers, base_marks *m) {
    // A record stamped before the snapshot and unchanged since leaves here too, so it does not
    // count as newly stamped.
    if (old_r == new_r) return;
    std::string where = "index record of message " + std::to_string(number);
    // The stamp covers only the first 17 bytes; what follows must still equal the old record, or
    // the write went too far.
    if (new_r.compare(0, READ_STAMP.size(), READ_STAMP) != 0 ||
        new_r.compare(READ_STAMP.size(), std::string::npos, old_r, READ_STAMP.size(), std::string::npos) != 0) {
        m->faults.push_back(where + ": neither as before nor stamped");
        return;
    }
    // The name has to be read from the old record, because the stamp has replaced it in the new
    // one.
    if (!callers.count(upper_copy(bbs_index_name(old_r))))
        m->faults.push_back(where + ": stamped for " + bbs_index_name(old_r));
    m->stamped.insert(number);
}

// A file of whole records as large as before, or larger when it may grow.
void check_size(const char *name, size_t now, size_t was, size_t record, bool may_grow, base_marks *m) {
    // Two empty files pass, as 0 is a multiple of the record size. With may_grow a longer file
    // must still end on a record boundary.
    if ((now == was || (may_grow && now > was)) && now % record == 0) return;
    m->faults.push_back(std::string(name) + " is " + std::to_string(now) + " bytes, was " + std::to_string(was));
}

}  // namespace

base_snapshot take_snapshot(const std::string &dir, const std::string &nodes) {
    base_snapshot s;
    s.headers = read_or_empty(dir + "/MSGHDR.BBS");
    s.index = read_or_empty(dir + "/MSGTOIDX.BBS");
    s.lastread = read_or_empty(dir + "/LASTREAD.BBS");
    s.users = read_or_empty(dir + "/USERS.BBS");
    s.conf = read_or_empty(dir + "/TWK_CONF.SYS");
    // Each character of nodes is one node, so "12" takes the files of nodes 1 and 2.
    for (char n : nodes) s.exitinfo[n] = read_or_empty(dir + "/" + bbs_exitinfo_name(n));
    return s;
}

std::set<uint16_t> base_marks::marked() const {
    std::set<uint16_t> out;
    for (const auto &[number, added] : times_read_added) out.insert(number);
    return out;
}

base_marks find_marks(const base_snapshot &before, const std::string &dir,
                      const std::set<std::string> &callers, bool may_grow) {
    base_marks m;
    std::set<std::string> names;
    for (const std::string &c : callers) names.insert(upper_copy(c));
    std::string hdr = read_or_empty(dir + "/MSGHDR.BBS"), idx = read_or_empty(dir + "/MSGTOIDX.BBS");
    check_size("MSGHDR.BBS", hdr.size(), before.headers.size(), HDR_SIZE, may_grow, &m);
    check_size("MSGTOIDX.BBS", idx.size(), before.index.size(), TOIDX_SIZE, may_grow, &m);
    // Records of a file with a wrong size can't be paired with the old ones, so only the size
    // faults are returned.
    if (!m.faults.empty()) return m;
    // The bound is the old header file, which keeps records appended by other nodes out of the
    // comparison.
    for (size_t r = 0; (r + 1) * HDR_SIZE <= before.headers.size(); r++) {
        std::string o = before.headers.substr(r * HDR_SIZE, HDR_SIZE), n = hdr.substr(r * HDR_SIZE, HDR_SIZE);
        compare_header(o, n, r, names, &m);
        // Header r and index record r belong to the same message; the index record has no number
        // of its own in these checks, so the old header supplies it.
        if ((r + 1) * TOIDX_SIZE <= idx.size())
            compare_index(before.index.substr(r * TOIDX_SIZE, TOIDX_SIZE), idx.substr(r * TOIDX_SIZE, TOIDX_SIZE),
                          get16(bytes_at(o, HDR_NUMBER)), names, &m);
    }
    return m;
}

conf_check check_conf(const std::string &dir) {
    conf_check c;
    std::string b;
    if (!bbs_read_file(dir + "/TWK_CONF.SYS", &b)) {
        c.faults.push_back("TWK_CONF.SYS is missing");
        return c;
    }
    size_t n = b.size() / CONF_SIZE;
    if (b.size() % CONF_SIZE) c.faults.push_back("TWK_CONF.SYS has a torn record: " + std::to_string(b.size()) + " bytes");
    // Besides reporting the fault, this return keeps n - 1 below from wrapping round when the file
    // holds no whole record.
    if (n < 2) {
        c.faults.push_back("TWK_CONF.SYS has no room for its sentinels");
        return c;
    }
    if (b.substr(0, CONF_SIZE) != std::string(CONF_SIZE, '\0')) c.faults.push_back("no low sentinel");
    if (b.substr((n - 1) * CONF_SIZE, CONF_SIZE) != std::string(CONF_SIZE, '\xff')) c.faults.push_back("no high sentinel");
    std::string previous;
    // Runs strictly between the sentinels: with five records, 1 to 3 are callers.
    for (size_t r = 1; r + 1 < n; r++) {
        const uint8_t *p = bytes_at(b, r * CONF_SIZE);
        std::string name(reinterpret_cast<const char *>(p + CONF_NAME), strnlen(reinterpret_cast<const char *>(p), CONF_NAME_LEN));
        // The order is strict, so a caller stored twice is reported as well. The first caller has
        // no predecessor to compare with.
        if (r > 1 && !(upper_copy(previous) < upper_copy(name)))
            c.faults.push_back("record " + std::to_string(r) + " (" + name + ") out of order after " + previous);
        previous = name;
        // The read total is two 16-bit words, low word first: 1 followed by 2 gives 0x00020001, or
        // 131073.
        c.callers.push_back({name, get16(p + CONF_POINT), get16(p + CONF_OUT_COUNT), get16(p + CONF_IN_COUNT),
                             uint32_t(get16(p + CONF_READ_TOTAL) | uint32_t(get16(p + CONF_READ_TOTAL + 2)) << 16)});
    }
    return c;
}

// Ignores case and returns the first match, or null. The pointer leads into c.callers, so it must
// not outlive c.
const conf_entry *conf_find(const conf_check &c, const std::string &name) {
    for (const conf_entry &e : c.callers)
        if (upper_copy(e.name) == upper_copy(name)) return &e;
    return nullptr;
}

std::vector<std::string> bundle_files_left(const std::string &dir, char node) {
    std::vector<std::string> left;
    for (std::string name : {"BAT1MAIL.VLT", "AREAS1.VLT", "USER1.VLT", "SUMMARY1.VLT", "MAIL1IDX.VLT"}) {
        // The node's character replaces the 1 in the name: for node 2, BAT1MAIL.VLT becomes
        // BAT2MAIL.VLT.
        name[name.find('1')] = node;
        if (access((dir + "/" + name).c_str(), F_OK) == 0) left.push_back(name);
    }
    return left;
}

bbs_conf_record saved_caller(const std::string &name, const std::set<int> &areas, int packer, int protocol,
                             uint16_t point) {
    bbs_conf_record r;
    r.name = name;
    r.areas = areas;
    r.packer = packer;
    r.protocol = protocol;
    r.point = point;
    return r;
}

std::string join_lines(const std::vector<std::string> &lines) {
    std::string out;
    for (const std::string &l : lines) out += l + "\n";
    return out;
}

std::string upper_copy(std::string s) {
    // The cast to uint8_t matters for bytes above 127, which as negative chars would be undefined
    // input for toupper.
    for (char &ch : s) ch = char(toupper(uint8_t(ch)));
    return s;
}
