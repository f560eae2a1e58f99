// A second writer of the Hudson base that knows nothing of the door's
// journal, as a BBS is.  It posts a message under the MSGINFO.BBS lock,
// appending at the end of each file as it finds it (text blocks, header,
// MSGIDX.BBS and MSGTOIDX.BBS records) and numbering it one above
// MSGINFO.BBS's highest, whose counts it raises; or deletes one (its header
// marked, the counts lowered).  Through the platform's files, in the current
// directory; layouts from the host-BBS writer, not the door's.
#pragma once
#include <cstdint>
#include <string>

struct bbs_post {
    int area = 1;
    std::string to = "All", from = "Sysop", subject = "From the BBS";
    std::string text = "Posted on the board.\r";
};
// The number it was posted as; 0 when the base could not be written.
// `pause_us`: a pause between its writes, under the lock (a slow BBS).
uint16_t bbs_append_message(const bbs_post &p, uint32_t pause_us = 0);
// Marks header `index` deleted and takes it out of MSGINFO.BBS's counts.
bool bbs_delete_message(size_t index);
