// The fuzzing scaffold: scratch directory, exit hook and scripted FOSSIL.
// Fuzz code is test code and talks to the host directly.
#include "fuzz/fuzz_support.h"
#include "common/call_state.h"
#include "common/stream.h"
#include "platform/bios.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/fossil_driver.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string_view>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

const char FUZZ_SEPARATOR[] = "\n=TWKFUZZ=\n";

static std::string scratch_dir;
static std::string keys;
static size_t key_at;
static uint32_t ticks;
static bool programs_present;
static int dsz_status;
static int unpack_status;
static std::vector<int> fds_at_start;   // descriptors open before the input

std::vector<std::string> fuzz_parts(const uint8_t *data, size_t size, size_t count) {
    std::string_view in(reinterpret_cast<const char *>(data), size);
    std::string_view sep(FUZZ_SEPARATOR);
    std::vector<std::string> parts;
    while (parts.size() + 1 < count) {
        size_t at = in.find(sep);
        if (at == std::string_view::npos) break;
        parts.emplace_back(in.substr(0, at));
        in.remove_prefix(at + sep.size());
    }
    parts.emplace_back(in);
    parts.resize(count);
    return parts;
}

static bool hung_up;
static int idle_polls;

static bool key_waiting() { return key_at < keys.size(); }
static bool local_call() { return call.current_port == LOCAL_PORT; }

// The tick counter creeps while keys remain and races once they are gone,
// so that a local call (no carrier to lose) ends in the idle time-out.
// Every input starts at tick 0: a wait that began just before midnight is
// only tested in the few ticks after it, which a race of 600 a poll can
// step over for a day of polls and more.
static uint32_t scripted_ticks() {
    ticks = (ticks + (key_waiting() ? 1 : 600)) % BIOS_TICKS_PER_DAY;
    return ticks;
}

// The caller hangs up once the door waits for a key that will never come:
// a peek or a read with no key left, or a long run of status polls.
static void no_key_left() { hung_up = true; }

// Answers the functions the door's input and output use; everything sent
// is dropped.
static void scripted_fossil(fossil_regs *r) {
    uint8_t ah = reg_hi(r->ax);
    if (local_call() && (ah == 0x02 || ah == 0x0C)) ah = 0;    // no line
    if (ah == 0x03 && !key_waiting() && ++idle_polls > 64) no_key_left();
    uint16_t cd = hung_up ? 0 : 0x80;
    switch (ah) {
    case 0x01: idle_polls = 0; r->ax = uint16_t(0x6008 | cd); break;
    case 0x02:
        if (key_waiting()) r->ax = uint8_t(keys[key_at++]);
        else { no_key_left(); r->ax = 0; }
        break;
    case 0x03: r->ax = uint16_t((key_waiting() ? 0x6100 : 0x6000) | 0x08 | cd); break;
    case 0x04: r->ax = 0x1954; r->bx = 0x051B; break;
    case 0x0C:
        if (key_waiting()) r->ax = uint8_t(keys[key_at]);
        else { no_key_left(); r->ax = 0xFFFF; }
        break;
    // A local call's keys come from the console keyboard instead.
    case 0x0D: r->ax = local_call() && key_waiting() ? uint8_t(keys[key_at]) : 0xFFFF; break;
    case 0x0E: r->ax = local_call() && key_waiting() ? uint8_t(keys[key_at++]) : 0; break;
    case 0x1B: r->ax = 0; break;
    default: r->ax = 0; break;
    }
}

[[noreturn]] static void throwing_exit(int code) { throw fuzz_exit{code}; }

static void remove_tree(const std::string &path) {
    DIR *d = opendir(path.c_str());
    if (!d) return;
    while (dirent *e = readdir(d)) {
        if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, "..")) continue;
        std::string p = path + "/" + e->d_name;
        struct stat st;
        if (lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            remove_tree(p);
            rmdir(p.c_str());
        } else {
            unlink(p.c_str());
        }
    }
    closedir(d);
}

static void remove_scratch() {
    remove_tree(scratch_dir);
    rmdir(scratch_dir.c_str());
}

// UNPACK ARCHIVE MEMBER DIR LIMIT with the archive taken for the member
// itself: a member ending in .MSG is the archive's bytes (at most LIMIT of
// them), anything else is not there.  A status other than 0 is what UNPACK
// answers instead.
static int stand_in_unpack(const char *const *words, int nwords) {
    if (unpack_status != 0) return unpack_status;
    if (nwords != 4) return 2;
    size_t n = strlen(words[1]);
    if (n < 4 || strcasecmp(words[1] + n - 4, ".MSG") != 0) return 1;
    char from[4096], to[4096];
    if (dos_host_path(words[0], from, sizeof from) != 0 ||
        dos_host_path((std::string(words[2]) + "\\" + words[1]).c_str(), to, sizeof to) != 0)
        return 2;
    FILE *in = fopen(from, "rb");
    if (!in) return 1;
    std::string bytes;
    char buf[4096];
    for (size_t got; (got = fread(buf, 1, sizeof buf, in)) > 0;) bytes.append(buf, got);
    fclose(in);
    if (bytes.size() > strtoul(words[3], nullptr, 10)) return 3;
    FILE *out = fopen(to, "wb");
    if (!out) return 6;
    bool whole = fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    return fclose(out) == 0 && whole ? 0 : 6;
}

// The archivers, DSZ and UNPACK, run in-process: an archiver leaves an
// empty archive named for its second word with its extension, as the real
// stand-ins name it; DSZ ends with dsz_status.  Without them (or for any
// other name) nothing is found, as with an empty PATH.
static int stand_in_program(const char *program, const char *const *words, int nwords) {
    if (!programs_present) return -1;
    if (strcasecmp(program, "UNPACK") == 0) return stand_in_unpack(words, nwords);
    static const struct { const char *name, *extension; } packers[] = {
        {"PKZIP", ".ZIP"}, {"PKARC", ".ARC"}, {"LHARC", ".LZH"},
    };
    for (const auto &p : packers) {
        if (strcasecmp(program, p.name) != 0) continue;
        FILE *archive = nwords > 1 ? fopen((std::string(words[1]) + p.extension).c_str(), "wb") : nullptr;
        if (archive) fclose(archive);
        return 0;
    }
    return strcasecmp(program, "DSZ") == 0 ? dsz_status : -1;
}

static void no_delay(uint32_t) {}

void fuzz_fake_programs(int status, int unpack) {
    programs_present = true;
    dsz_status = status;
    unpack_status = unpack;
}

static std::vector<int> open_fds() {
    std::vector<int> fds;
    DIR *d = opendir("/proc/self/fd");
    if (!d) return fds;
    int own = dirfd(d);
    while (dirent *e = readdir(d)) {
        int fd = atoi(e->d_name);
        if (e->d_name[0] != '.' && fd != own) fds.push_back(fd);
    }
    closedir(d);
    return fds;
}

// Files the door opened and an exit left open would pile up input by input.
static void close_new_fds() {
    for (int fd : open_fds()) {
        bool old = false;
        for (int o : fds_at_start) old = old || o == fd;
        if (!old) close(fd);
    }
}

// Once per process: the scratch directory, the hooks, no local screen, and
// the door's chatter on standard output sent to /dev/null.
static void fuzz_init() {
    char tmpl[] = "/tmp/twkfuzz.XXXXXX";
    if (!mkdtemp(tmpl)) abort();
    scratch_dir = tmpl;
    atexit(remove_scratch);
    setenv("FOSSIL_CONSOLE", "none", 1);
    setenv("DOS_ROOT", scratch_dir.c_str(), 1);
    int null = open("/dev/null", O_WRONLY);
    if (null >= 0) { dup2(null, 1); close(null); }
    fossil_set_interrupt_hook(scripted_fossil);
    bios_set_tick_source(scripted_ticks);
    dos_set_exit_hook(throwing_exit);
    dos_set_error_line_hook([](const char *) {});  // the sysop's lines would flood the logs
    dos_set_spawn_hook(stand_in_program);
    dos_set_delay_hook(no_delay);
}

void fuzz_begin() {
    static bool ready = false;
    if (!ready) { fuzz_init(); ready = true; }
    remove_tree(scratch_dir);
    if (chdir(scratch_dir.c_str()) != 0) abort();
    call_state_reset();
    con_reset();
    fossil_reset();
    dos_set_ctrl_break(false);
    programs_present = false;           // until a target asks for them
    dsz_status = 1;
    unpack_status = 0;
    ticks = 0;
    fds_at_start = open_fds();
    fuzz_set_keys("");
}

void fuzz_end() {
    ds_close_all();
    close_new_fds();
}

void fuzz_set_keys(const std::string &k) {
    keys = k;
    key_at = 0;
    hung_up = false;
    idle_polls = 0;
}

void fuzz_write(const std::string &name, const std::string &bytes) {
    FILE *f = fopen(name.c_str(), "wb");
    if (!f) abort();
    if (!bytes.empty()) fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}

void fuzz_mkdir(const std::string &name) { mkdir(name.c_str(), 0755); }

void fuzz_write_files(const std::vector<std::string> &parts, std::initializer_list<const char *> names) {
    size_t i = 0;
    for (const char *name : names) fuzz_write(name, i < parts.size() ? parts[i++] : std::string());
}
