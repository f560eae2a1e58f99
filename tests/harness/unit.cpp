// The in-process test fixture and the scripted FOSSIL driver.
#include "tests/harness/unit.h"
#include "common/call_state.h"
#include "common/stream.h"
#include "door/door.h"
#include "platform/bios.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/fossil_driver.h"
#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <unistd.h>

// Gives door code a controlled process to run in. Before each test a listener puts the
// process-wide state and hooks back. The fixture's SetUp then makes a scratch directory, points
// fossil_script at its own script object and hooks the FOSSIL interrupt and the program exit. From
// there the door's driver calls land in scripted_interrupt, which takes keys out of that object
// and records output in it, while an exit becomes an exception the test can catch. TearDown undoes
// this.
scripted_fossil *fossil_script = nullptr;

// Every test starts from the state a fresh process has, so that the suite
// also runs as one process (--gtest_repeat to hunt flakes): no test sees the
// console or the call an earlier one left behind.
extern char **environ;

namespace {
// The environment and directory the process started with.
std::vector<std::string> start_environment() {
    std::vector<std::string> env;
    for (char **e = environ; *e; e++) env.push_back(*e);
    return env;
}
// Filled during static initialisation, before any test can call setenv or chdir. The strings are
// copies, so clearenv cannot take them away.
const std::vector<std::string> environment_at_start = start_environment();
const std::string directory_at_start = [] {
    char cwd[PATH_MAX];
    return std::string(getcwd(cwd, sizeof cwd) ? cwd : "/");
}();

void restore_environment() {
    clearenv();
    for (const std::string &e : environment_at_start) {
        size_t eq = e.find('=');
        // Splits at the first '=' only: "A=b=c" gives name "A" and value "b=c". An entry without
        // one is skipped.
        if (eq != std::string::npos) setenv(e.substr(0, eq).c_str(), e.c_str() + eq + 1, 1);
    }
}

struct fresh_process_state : ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo &) override {
        restore_environment();
        if (chdir(directory_at_start.c_str()) != 0) {}
        con_reset();
        call_state_reset();
        register_closing_steps();
        dos_set_ctrl_break(false);
        dos_set_exit_hook(nullptr);
        dos_set_spawn_hook(nullptr);
        dos_set_delay_hook(nullptr);
        dos_set_error_line_hook(nullptr);
        dos_file_ops_current = &dos_real_file_ops;
        fossil_set_interrupt_hook(nullptr);
        fossil_reset();
        bios_set_tick_source(nullptr);
    }
};
// The initialiser is run for its side effect, hence a flag nobody reads. The listener list takes
// ownership of the new object.
[[maybe_unused]] const bool fresh_state_installed = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new fresh_process_state);
    return true;
}();
}

static void scripted_interrupt(fossil_regs *r) {
    scripted_fossil &f = *fossil_script;
    f.ports.push_back(r->dx);
    uint8_t ah = reg_hi(r->ax), al = reg_lo(r->ax);
    uint16_t cd = f.carrier ? 0x80 : 0x00;
    switch (ah) {
    case 0x01:
        if (f.carrier) f.sent.push_back(char(al));
        // The byte just recorded counts: with a limit of 3 the third byte is kept, its status
        // already lacks 0x80, and later bytes are not recorded. -1 turns the limit off.
        if (f.carrier_drop_after >= 0 && long(f.sent.size()) >= f.carrier_drop_after) f.carrier = false;
        r->ax = uint16_t(0x6000 | 0x08 | (f.carrier ? 0x80 : 0));
        break;
    case 0x02:
        if (f.remote_keys.empty()) { r->ax = 0; break; }
        // The cast stops sign extension: the character 0xE9 comes back as 0x00E9, not 0xFFE9.
        r->ax = uint8_t(f.remote_keys[0]);
        f.remote_keys.erase(0, 1);
        break;
    case 0x03: r->ax = uint16_t((f.remote_keys.empty() ? 0x6000 : 0x6100) | 0x08 | cd); break;
    case 0x04: f.init_calls++; r->ax = f.init_ok ? 0x1954 : 0; r->bx = 0x051B; break;
    case 0x05: f.deinit_calls++; break;
    case 0x06: if (al == 0) f.dtr_lowered++; break;
    case 0x08: f.flushes++; break;
    case 0x09: case 0x0A: break;
    case 0x0C: r->ax = f.remote_keys.empty() ? 0xFFFF : uint8_t(f.remote_keys[0]); break;
    case 0x0D: r->ax = f.local_keys.empty() ? 0xFFFF : f.local_keys[0]; break;
    case 0x0E:
        if (f.local_keys.empty()) { r->ax = 0; break; }
        r->ax = f.local_keys[0];
        f.local_keys.erase(f.local_keys.begin());
        break;
    case 0x10: r->ax = 0; break;
    case 0x13: f.screen.push_back(char(al)); break;
    case 0x1B: {
        static char ident[] = "Scripted test FOSSIL";
        uint8_t *info = static_cast<uint8_t *>(far_pointer(r->es, r->di));
        if (info) {
            uint32_t fp = far_address(ident);
            // The eight values given leave the other eleven bytes zero. ident is static because
            // its address is handed out here and used after the return.
            uint8_t v[19] = {19, 0, 5, 1, uint8_t(fp), uint8_t(fp >> 8), uint8_t(fp >> 16), uint8_t(fp >> 24)};
            for (int i = 0; i < 19 && i < r->cx; i++) info[i] = v[i];
        }
        r->ax = 19;
        break;
    }
    default: break;
    }
}

static void throwing_exit(int code) { throw exit_called{code}; }

void DoorTest::SetUp() {
    char cwd[PATH_MAX];
    old_cwd_ = getcwd(cwd, sizeof cwd) ? cwd : "/";
    char tmpl[] = "/tmp/twkunit.XXXXXX";
    dir = mkdtemp(tmpl);
    EXPECT_EQ(0, chdir(dir.c_str()));
    call_state_reset();
    fossil_script = &fossil;
    // Set before the hook goes in, since scripted_interrupt dereferences fossil_script without a
    // check.
    fossil_set_interrupt_hook(scripted_interrupt);
    dos_set_exit_hook(throwing_exit);
}

void DoorTest::TearDown() {
    // Files are closed and the directory left before it is deleted.
    ds_close_all();
    fossil_set_interrupt_hook(nullptr);
    fossil_script = nullptr;
    dos_set_exit_hook(nullptr);
    if (chdir(old_cwd_.c_str()) != 0) {}
    std::string cmd = "/bin/rm -rf '" + dir + "'";
    if (system(cmd.c_str()) != 0) {}
}

void DoorTest::write_file(const std::string &name, const std::string &bytes) {
    std::ofstream(dir + "/" + name, std::ios::binary) << bytes;
}

std::string DoorTest::read_file(const std::string &name) {
    std::ifstream in(dir + "/" + name, std::ios::binary);
    std::stringstream ss;
    // A missing file yields an empty string, just like an empty one; file_exists tells them apart.
    ss << in.rdbuf();
    return ss.str();
}

bool DoorTest::file_exists(const std::string &name) {
    return access((dir + "/" + name).c_str(), F_OK) == 0;
}
