// MSGTOIDX.BBS records against a sound message base: the received marks of
// an export read each exported message's index record, compare its name
// and stamp it.  Input: MSGTOIDX.BBS.  The headers and texts are made once
// with the host-BBS writer: 60 messages, a third of them to the caller.
#include "fuzz/fuzz_support.h"
#include "fuzz/msgbase_call.h"
#include "tools/bbs_writer.h"
#include <cstdlib>

static const bbs_base_bytes &fixed_base() {
    static bbs_base_bytes base;
    static bool made = false;
    if (made) return base;
    bbs_description d;
    bbs_generate_options o;
    o.count = 60;
    o.first_area = 1;
    o.last_area = 3;
    o.to_caller = 20;
    o.min_text = 10;
    o.max_text = 200;
    bbs_generate_messages(d, o);
    std::string error;
    if (!bbs_encode_base(d, &base, &error)) abort();
    made = true;
    return base;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const bbs_base_bytes &base = fixed_base();
    std::string index(reinterpret_cast<const char *>(data), size);
    fuzz_message_base_call(base.headers, base.texts, index, std::string("\x01\x00\x00\xe3\x03\x05", 6));
    return 0;
}
