// The reader side's consistency check of a whole Hudson base: what every
// program that reads the five files relies on.
#include "tools/bbs_writer.h"
#include "tools/bbs_layout.h"
#include <array>

using namespace bbs_layout;

namespace {

const uint8_t *bytes_at(const std::string &s, size_t at) { return reinterpret_cast<const uint8_t *>(s.data() + at); }

struct files {
    std::string hdr, txt, toidx, idx, info;
};

void check_sizes(const files &f, size_t n, std::vector<std::string> &faults) {
    if (f.hdr.size() % HDR_SIZE) faults.push_back("MSGHDR.BBS is not whole headers");
    if (f.txt.size() % TXT_BLOCK) faults.push_back("MSGTXT.BBS is not whole blocks");
    if (f.idx.size() != n * IDX_SIZE) faults.push_back("MSGIDX.BBS has not one record per header");
    if (f.toidx.size() != n * TOIDX_SIZE) faults.push_back("MSGTOIDX.BBS has not one record per header");
    if (f.info.size() != INFO_SIZE) faults.push_back("MSGINFO.BBS is not 406 bytes");
}

void check_header(const files &f, size_t i, const bbs_header &h, std::vector<std::string> &faults) {
    std::string at = "header " + std::to_string(i) + " (#" + std::to_string(h.number) + "): ";
    // The blocks are counted from the start of the file: first block 4 with a count of 2 needs (4
    // + 2) * 256 = 1536 bytes.
    if (size_t(h.first_block + h.block_count) * TXT_BLOCK > f.txt.size()) faults.push_back(at + "text past MSGTXT.BBS");
    // A short index file has already been reported by check_sizes, so a record beyond its end is
    // skipped here instead of being read.
    if ((i + 1) * IDX_SIZE <= f.idx.size()) {
        const uint8_t *r = bytes_at(f.idx, i * IDX_SIZE);
        if (get16(r + IDX_NUMBER) != h.number || r[IDX_BOARD] != h.area) faults.push_back(at + "MSGIDX.BBS differs");
    }
    if ((i + 1) * TOIDX_SIZE <= f.toidx.size()) {
        std::string name = bbs_index_name(f.toidx.substr(i * TOIDX_SIZE, TOIDX_SIZE));
        // A to-name that begins with "* Read by" is accepted in place of the header's name; rfind
        // from position 0 matches only at the start.
        if (name != h.to && name.rfind("* Read by", 0) != 0) faults.push_back(at + "MSGTOIDX.BBS differs");
    }
}

}  // namespace

std::vector<std::string> bbs_base_faults(const std::string &dir) {
    files f;
    std::vector<std::string> faults;
    if (!bbs_read_file(dir + "/MSGHDR.BBS", &f.hdr) || !bbs_read_file(dir + "/MSGTXT.BBS", &f.txt) ||
        !bbs_read_file(dir + "/MSGTOIDX.BBS", &f.toidx) || !bbs_read_file(dir + "/MSGIDX.BBS", &f.idx) ||
        !bbs_read_file(dir + "/MSGINFO.BBS", &f.info))
        return {"a base file is missing"};
    std::vector<bbs_header> headers = bbs_read_headers(dir);
    check_sizes(f, headers.size(), faults);
    std::array<uint16_t, 200> boards{};
    uint16_t total = 0, high = 0;
    for (size_t i = 0; i < headers.size(); i++) {
        const bbs_header &h = headers[i];
        check_header(f, i, h, faults);
        // The comparison is strict and includes deleted headers, so a duplicate number is a fault
        // too.
        if (i > 0 && h.number <= headers[i - 1].number) faults.push_back("numbers do not rise at header " + std::to_string(i));
        // A deleted message still needs its text, index records and a rising number, but it must
        // not enter the totals that MSGINFO.BBS is compared with.
        if (h.attr & ATTR_DELETED) continue;
        total++;
        high = h.number;
        if (h.area >= 1 && h.area <= 200) boards[h.area - 1]++;
    }
    // The size fault is already recorded, and the reads below would run past a short file.
    if (f.info.size() != INFO_SIZE) return faults;
    const uint8_t *info = bytes_at(f.info, 0);
    if (get16(info + INFO_TOTAL) != total) faults.push_back("MSGINFO.BBS total differs from the active headers");
    // Only a value that is too low is a fault: the stored highest may exceed the last active
    // number, for instance after the newest message is deleted.
    if (get16(info + INFO_HIGH) < high) faults.push_back("MSGINFO.BBS highest is below the last header");
    for (int a = 0; a < 200; a++)
        if (get16(info + INFO_BOARD + 2 * a) != boards[size_t(a)])
            faults.push_back("MSGINFO.BBS count of board " + std::to_string(a + 1) + " differs");
    return faults;
}
