// MSGTOIDX.BBS records against a sound message base: the received marks of
// an export read each exported message's index record, compare its name
// and stamp it.  Input: MSGTOIDX.BBS; the headers and texts are those of
// fuzz/fixed_base.h.
#include "fuzz/fuzz_support.h"
#include "fuzz/msgbase_call.h"
#include "fuzz/fixed_base.h"

static const bbs_base_bytes &fixed_base() {
    static const bbs_base_bytes base = fuzz_fixed_base();
    return base;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const bbs_base_bytes &base = fixed_base();
    std::string index(reinterpret_cast<const char *>(data), size);
    fuzz_message_base_call(base.headers, base.texts, index, std::string("\x01\x00\x00\xe3\x03\x05", 6));
    return 0;
}
