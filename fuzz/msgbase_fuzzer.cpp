// The Hudson message base through a whole scan and export: MSGHDR.BBS
// headers (range, 80% mark, header scan), the MSGTXT.BBS text conversion
// into the bundle, and the received marks in MSGHDR.BBS and MSGTOIDX.BBS.
// Input: MSGHDR.BBS, MSGTXT.BBS, MSGTOIDX.BBS and the state part of
// fuzz/msgbase_call.h, separated.
#include "fuzz/fuzz_support.h"
#include "fuzz/msgbase_call.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::vector<std::string> parts = fuzz_parts(data, size, 4);
    fuzz_message_base_call(parts[0], parts[1], parts[2], parts[3]);
    return 0;
}
