// TWKSETUP.CFG, the sysop's settings, read once at start-up right after the
// system log is open.  A missing file leaves every setting at its default.
//
// A line is recognised by its first characters, compared without regard to
// case over a fixed length, in table order (the first match wins).  Values
// are taken the way "%s %s" / "%s %u" / "%s %d" scanning takes them: the first
// blank-separated word (the keyword as typed) is skipped, the second word is
// the value.  A value that is missing or not a number leaves the setting.
#include "config/config.h"
#include "comm/comm.h"
#include "common/call_state.h"
#include "common/stream.h"
#include "common/text.h"
#include "platform/dos.h"
#include <cstring>

enum : int { SETUP_READ_SIZE = 80 };   // parts of at most 79 characters

static bool prefix_equal(const char *line, const char *word, size_t n) {
    for (size_t i = 0; i < n; i++) {
        if (line[i] == 0 || char_upper(line[i]) != char_upper(word[i])) return false;
    }
    return true;
}

// The white space of the scanning functions.
static bool scan_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// The second word of the line, or nullptr when it has none; *len is its length.
static const char *value_word(const char *line, size_t *len) {
    const char *s = line;
    while (scan_space(*s)) s++;
    while (*s && !scan_space(*s)) s++;          // the keyword word
    while (scan_space(*s)) s++;
    if (*s == 0) return nullptr;
    const char *end = s;
    while (*end && !scan_space(*end)) end++;
    *len = size_t(end - s);
    return s;
}

// The value word, at most max characters of it, into out (max + 1 bytes).
static void take_word(const char *line, char *out, size_t max) {
    size_t len;
    const char *w = value_word(line, &len);
    if (w == nullptr) return;
    if (len > max) len = max;
    memcpy(out, w, len);
    out[len] = 0;
}

// A 16-bit number with an optional sign, wrapped as the 16-bit library
// wraps it ("-1" read as unsigned is 65535).  False when there is no digit.
static bool take_number(const char *line, uint16_t *out) {
    size_t len;
    const char *w = value_word(line, &len);
    if (w == nullptr) return false;
    bool negative = *w == '-';
    if (*w == '-' || *w == '+') w++;
    if (*w < '0' || *w > '9') return false;
    uint16_t v = 0;
    for (; *w >= '0' && *w <= '9'; w++) v = uint16_t(v * 10 + (*w - '0'));
    *out = negative ? uint16_t(-v) : v;
    return true;
}

static void set_nobuff(const char *) { call.NoBuff = 1; }
static void set_nobreak(const char *) { call.NoBREAK = 1; }
static void set_defer(const char *) { call.DEFER = 1; }
static void set_nobeep(const char *) { call.NoBeep = 1; }
static void set_showfiles(const char *) { call.SHOWFILES = 1; }
static void set_netmail(const char *) { call.Netmail = 1; }
static void set_bbsid(const char *line) { take_word(line, call.BBSID, sizeof call.BBSID - 1); }
static void set_sysopout(const char *line) { take_word(line, call.SysOpOut, sizeof call.SysOpOut - 1); }
static void set_outpath(const char *line) { take_word(line, call.OutPath, sizeof call.OutPath - 1); }
static void set_lockbaud(const char *line) { take_number(line, &call.LockBaud); }

// A Point line turns automatic point numbers off even without a number.
static void set_point(const char *line) {
    call.auto_points = 0;
    take_number(line, &call.Point);
}

static void set_limit(const char *line) {
    uint16_t v;
    if (take_number(line, &v)) call.Limit = int16_t(v);
}

enum : size_t { QWK_ID_MAX = 8 };

static bool qwk_id_char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

bool parse_qwk_line(const char *line, char *out) {
    if (!prefix_equal(line, "QWK", 3) || line[3] != ' ') return false;
    const char *id = line + 4;
    size_t n = 0;
    while (qwk_id_char(id[n])) n++;
    if (n == 0 || n > QWK_ID_MAX || char_upper(id[0]) < 'A' || char_upper(id[0]) > 'Z') return false;
    for (const char *rest = id + n; *rest; rest++)
        if (!scan_space(*rest)) return false;
    for (size_t i = 0; i < n; i++) out[i] = char_upper(id[i]);
    out[n] = 0;
    return true;
}

// A bad QWK line is told to the sysop once per call, however many there
// are, once the log's month names are there.
static bool qwk_line_bad;

static void set_qwk(const char *line) {
    if (!parse_qwk_line(line, call.qwk_id)) qwk_line_bad = true;
}

// Blue Wave names every file of both packets by the QWK id, and its readers
// take a root of 2 to 8 characters only (MultiMail says "Packet type not
// recognized" to one of 1).
enum : size_t { BLUEWAVE_ID_MIN = 2 };

static void set_bluewave(const char *) { call.BlueWave = 1; }

// The BlueWave line counts only with an id Blue Wave can carry; without
// one it is ignored, and told once per call in the log.
static const char *bluewave_problem;

static void settle_bluewave() {
    bluewave_problem = nullptr;
    if (!call.BlueWave) return;
    size_t n = strlen(call.qwk_id);
    if (n >= BLUEWAVE_ID_MIN) return;
    call.BlueWave = 0;
    bluewave_problem = n == 0 ? "TWK BlueWave line ignored - no valid QWK packet id"
                              : "TWK BlueWave line ignored - a Blue Wave packet id needs 2 to 8 characters";
}

void log_setup_problems() {
    if (qwk_line_bad) write_logf("TWK QWK line ignored - no valid packet id");
    qwk_line_bad = false;
    if (bluewave_problem) write_log(bluewave_problem);
    bluewave_problem = nullptr;
}

struct setup_keyword {
    const char *word;
    size_t compared;            // characters compared; "NoBeep" needs only "NoBee"
    void (*apply)(const char *line);
};

// "OutPath " is compared with its blank: a tab after the keyword does not do.
static const setup_keyword SETUP_KEYWORDS[] = {
    {"NoBuff", 6, set_nobuff},
    {"NoBREAK", 7, set_nobreak},
    {"DEFER", 5, set_defer},
    {"NoBeep", 5, set_nobeep},
    {"SHOWFILES", 9, set_showfiles},
    {"BBSID", 5, set_bbsid},
    {"Point", 5, set_point},
    {"SysOpOut", 8, set_sysopout},
    {"Limit", 5, set_limit},
    {"OutPath ", 8, set_outpath},
    {"LockBaud", 8, set_lockbaud},
    {"QWK", 3, set_qwk},
    {"BlueWave", 8, set_bluewave},
    {"Netmail", 7, set_netmail},
};

static void apply_setup_line(const char *line) {
    for (const setup_keyword &k : SETUP_KEYWORDS) {
        if (prefix_equal(line, k.word, k.compared)) {
            k.apply(line);
            return;
        }
    }
}

static void setup_defaults() {
    call.Limit = 995;
    call.LockBaud = 0;
    call.Point = 0;
    call.OutPath[0] = 0;
    call.NoBeep = 0;
}

void read_setup_file() {
    setup_defaults();
    int h = dos_open("TWKSETUP.CFG", DOS_READ | share_mode());
    if (h < 0) return;
    dstream *f = ds_fdopen(h, "rt");
    if (f == nullptr) {
        dos_close(h);
        return;
    }
    call.SysOpOut[0] = 0;
    call.BBSID[0] = 0;
    qwk_line_bad = false;
    char line[SETUP_READ_SIZE];
    while (ds_gets(line, sizeof line, f)) apply_setup_line(line);
    settle_bluewave();
    size_t n = strlen(call.SysOpOut);
    if (n > 0 && call.SysOpOut[n - 1] != '\\') str_append(call.SysOpOut, sizeof call.SysOpOut, "\\");
    ds_close(f);
}
