// The sound message base the msgtoidx target runs against, made with the
// host-BBS writer: 60 messages in areas 1-3, a third of them to the caller
// JOHN SMITH.  fuzz_seeds seeds the target with its own MSGTOIDX.BBS.
#pragma once
#include "tools/bbs_writer.h"
#include <cstdlib>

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
