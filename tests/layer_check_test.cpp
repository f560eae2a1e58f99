// scripts/layer-check.py on a small project of its own: an include that
// points up is found however it is spelt (from the root, in angle
// brackets, or relative to the including file), one that points down or
// names a system header is not.
#include "tests/harness/call_harness.h"
#include "tools/bbs_writer.h"
#include <gtest/gtest.h>
#include <fstream>
#include <sys/stat.h>

namespace {

const char layout[] =
    "# p\n\n## Layout\n\n"
    "| layer, top to bottom | holds |\n|---|---|\n| `high/` | above |\n| `low/` | below |\n\n"
    "| folder | holds |\n|---|---|\n| `tests/` | beside |\n\n## Next\n";

TEST(LayerCheck, FindsEveryIncludeThatPointsUp) {
    std::string dir = bbs_make_temp_dir("twklayers");
    for (const char *d : {"/high", "/low", "/tests"}) mkdir((dir + d).c_str(), 0755);
    std::ofstream(dir + "/README.md") << layout;
    std::ofstream(dir + "/high/h.h") << "#include \"low/l.h\"\n#include \"../low/l.h\"\n";
    std::ofstream(dir + "/low/l.h") << "#include <sys/stat.h>\n#include \"l2.h\"\n#include \"./l2.h\"\n";
    std::ofstream(dir + "/low/a.cpp") << "#include \"low/l.h\"\n#include \"high/h.h\"\n";
    std::ofstream(dir + "/low/b.cpp") << "#include \"../high/h.h\"\n";
    std::ofstream(dir + "/low/c.cpp") << "#include <high/h.h>\n";
    std::ofstream(dir + "/tests/t.cpp") << "#include \"high/h.h\"\n";
    std::string out = command_output("python3 " TWK_SOURCE_DIR "/scripts/layer-check.py " + dir + "; echo status $?");
    bbs_remove_dir(dir);
    for (const char *line : {"low/a.cpp:2: #include \"high/h.h\"  (high/ is above low/)",
                             "low/b.cpp:1: #include \"../high/h.h\"  (high/ is above low/)",
                             "low/c.cpp:1: #include <high/h.h>  (high/ is above low/)",
                             "layer-check: 3 includes or folders break the order", "status 1"})
        EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
    EXPECT_EQ(out.find("high/h.h:"), std::string::npos) << out;
    EXPECT_EQ(out.find("low/l.h:"), std::string::npos) << out;
    EXPECT_EQ(out.find("tests/"), std::string::npos) << out;
}

}  // namespace
