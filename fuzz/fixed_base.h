// The sound message base the msgtoidx target runs against, made with the
// host-BBS writer: 60 messages in areas 1-3, a third of them to the caller
// JOHN SMITH.  fuzz_seeds seeds the target with its own MSGTOIDX.BBS.
#pragma once
#include "tools/bbs_writer.h"
#include <cstdlib>
#include <string>

inline bbs_base_bytes fuzz_fixed_base() {
    bbs_description d;
    bbs_generate_options o;
    o.count = 60;
    o.first_area = 1;
    o.last_area = 3;
    o.to_caller = 20;
    o.min_text = 10;
    o.max_text = 200;
    bbs_generate_messages(d, o);
    bbs_base_bytes base;
    std::string error;
    if (!bbs_encode_base(d, &base, &error)) abort();
    return base;
}

// The board the reply_post target posts into: a local area, two echo areas
// (one above the caller's level of 100), the netmail area and an area
// whose flag he lacks; 30 messages in areas 1-3, every third one (1, 4,
// ...) in the first echo area with a MSGID line that a reply's REPLY line
// copies.  Its packet id is FUZZ.
inline bbs_description fuzz_reply_board() {
    bbs_description d;
    d.bbs_name = "Fuzz Owl BBS";
    d.zone = 2;
    d.net = 250;
    d.node_number = 7;
    d.netmail_area = 4;
    const char *names[] = {"Local Chat", "Fidonet Echo", "Sysop Echo", "Netmail", "Flagged"};
    const char *tags[] = {"", "ECHO_ONE", "ECHO_TWO", "", "FLAGGED"};
    for (int k = 1; k <= 5; k++) {
        bbs_area a;
        a.number = k;
        a.name = names[k - 1];
        a.tag = tags[k - 1];
        if (k == 3) a.level1 = 200;
        if (k == 5) a.flags2 = {0x00, 0x04, 0x00, 0x00};
        d.areas.push_back(a);
    }
    bbs_generate_options o;
    o.count = 30;
    o.first_area = 1;
    o.last_area = 3;
    o.min_text = 10;
    o.max_text = 600;
    bbs_generate_messages(d, o);
    for (size_t i = 0; i < d.messages.size(); i += 3) {
        d.messages[i].area = 2;
        d.messages[i].text = "\x01MSGID: 2:250/9 " + std::to_string(10000000 + i) + "\r" + d.messages[i].text;
    }
    return d;
}
