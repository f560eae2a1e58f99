// The sysop's files that go into every bundle: KESTRAL.BBS copied into the
// summary and XORIGIN.VLT's first line summed into USER1.VLT, with the
// area list and the user record written from a filled area table.
// Input: KESTRAL.BBS, separator, XORIGIN.VLT, separator, the caller's name
// (at most 35 characters are used).
#include "fuzz/fuzz_support.h"
#include "bundle/bundle.h"
#include "bundle/user_record.h"
#include "common/call_state.h"
#include "common/text.h"
#include <cstdlib>
#include <fstream>
#include <sstream>

static std::string file_bytes(const char *name) {
    std::ifstream in(name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::vector<std::string> parts = fuzz_parts(data, size, 3);
    fuzz_begin();
    fuzz_write_files(parts, {"KESTRAL.BBS", "XORIGIN.VLT"});
    fuzz_run([&] {
        str_copy(call.caller_name, sizeof call.caller_name, parts[2].substr(0, 35).c_str());
        for (int k = 1; k < AREA_COUNT; k += 7) {
            str_format(call.area_table[k].short_name, sizeof call.area_table[k].short_name, "Area %d", k);
            str_format(call.area_table[k].tag, sizeof call.area_table[k].tag, "area_%d", k);
        }
        call.summary_file = ds_open("SUMMARY1.VLT", "wt");
        copy_bulletin();
        write_area_list();
        write_user_record();
    });
    if (file_bytes("USER1.VLT").size() != size_t(USER_VLT_SIZE)) abort();
    return 0;
}
