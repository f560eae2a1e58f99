// mkbbs's description language: one statement per line, a keyword, then
// positional words and key=value pairs ("..." quotes a value; \r \n \t \"
// \\ and \xHH escape bytes).  '#' starts a comment line.  Statements apply
// in order, so a `generate` addresses mail to the caller named before it.
#include "tools/bbs_writer.h"
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <sstream>

namespace {

// Turns description text into a filled bbs_description, one line at a time. bbs_parse_description
// hands each line to parse_statement, where tokenize splits it into this struct, the handler table
// picks a parse function by the first word, and that function writes its values into the
// description. The lookups here record each key they are asked for in used, so a key no handler
// asked for can be reported afterwards. A handler reports trouble by setting error, not by
// returning a value. State carried between lines lives in the description, which is why statement
// order matters.
struct statement {
    std::vector<std::string> words;             // positional, keyword first
    std::map<std::string, std::string> values;  // key=value
    std::set<std::string> used;
    std::string error;

    // Asking counts as using, whether or not the key is there. A handler must therefore look up
    // every key it accepts, or parse_statement will report that key as unknown.
    bool has(const std::string &k) { used.insert(k); return values.count(k) != 0; }
    std::string text(const std::string &k, const std::string &def) {
        return has(k) ? values[k] : def;
    }
    // An absent key gives def and no error; a key that is present must be a number to its last
    // character, so both "level=" and "level=12x" set error.
    long number(const std::string &k, long def) {
        if (!has(k)) return def;
        char *end = nullptr;
        // Base 0 lets the text choose the base: 16 and 0x10 are the same value, while 010 is octal
        // and gives 8.
        long v = std::strtol(values[k].c_str(), &end, 0);
        if (end == values[k].c_str() || *end)
            error = "bad number for " + k + ": " + values[k];
        return v;
    }
    // A number that sizes something: outside lo..hi is an error.
    long bounded(const std::string &k, long def, long lo, long hi) {
        // On a value out of range the default goes back instead, so the handler, which runs on to
        // its end, never sizes anything by the refused number.
        long v = number(k, def);
        if (v < lo || v > hi) {
            error = k + " must be " + std::to_string(lo) + " to " + std::to_string(hi);
            return def;
        }
        return v;
    }
    // Only these four spellings, in lower case, mean true; a key given with another value, such as
    // off or 0, is false even where def is true.
    bool flag(const std::string &k, bool def) {
        if (!has(k)) return def;
        const std::string &v = values[k];
        return v == "1" || v == "on" || v == "yes" || v == "true";
    }
    // The search begins at 1 because words[0] is the keyword itself.
    bool word(const std::string &w) {
        for (size_t i = 1; i < words.size(); i++)
            if (words[i] == w) return true;
        return false;
    }
};

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// One escape after a backslash inside quotes; returns the characters used.
size_t unescape(const std::string &s, size_t at, std::string &out) {
    char c = at < s.size() ? s[at] : '\\';
    switch (c) {
    case 'r': out += '\r'; return 1;
    case 'n': out += '\n'; return 1;
    case 't': out += '\t'; return 1;
    case 'x':
        if (at + 2 < s.size() && hex_digit(s[at + 1]) >= 0 && hex_digit(s[at + 2]) >= 0) {
            out += char(hex_digit(s[at + 1]) * 16 + hex_digit(s[at + 2]));
            return 3;
        }
        out += 'x';
        return 1;
    default: out += c; return 1;
    }
}

// Splits a line into words; quotes group, and a word holding '=' is a pair.
bool tokenize(const std::string &line, statement &st) {
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) i++;
        if (i >= line.size()) break;
        std::string word, key;
        bool quoted = false;
        // Quotes may open and close inside a word, so name="JOHN SMITH" stays one pair. Only the
        // first '=' outside quotes splits: a=b=c gives key a with value b=c. The first word of a
        // line is never split. Backslashes escape only inside quotes, so an unquoted DOS path
        // keeps its own.
        while (i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t'))) {
            char c = line[i++];
            if (c == '"') quoted = !quoted;
            else if (quoted && c == '\\') i += unescape(line, i, word);
            else if (!quoted && c == '=' && key.empty() && !st.words.empty()) { key = word; word.clear(); key += '='; }
            else word += c;
        }
        if (quoted) { st.error = "unterminated quote"; return false; }
        // The key was stored with its '=' still on, so that even a pair with nothing before the
        // '=' has a non-empty key and is told from a positional word; the '=' comes off here. A
        // key given twice keeps its last value.
        if (!key.empty()) st.values[key.substr(0, key.size() - 1)] = word;
        else st.words.push_back(word);
    }
    return true;
}

// Reads up to four comma-separated hex bytes: "1,ff" gives 1, 255, 0, 0. Bytes not given stay zero
// and items past the fourth are ignored.
std::array<uint8_t, 4> flag_bytes(const std::string &v) {
    std::array<uint8_t, 4> out{};
    std::stringstream s(v);
    std::string item;
    for (size_t k = 0; k < 4 && std::getline(s, item, ','); k++)
        out[k] = uint8_t(std::strtoul(item.c_str(), nullptr, 16));
    return out;
}

// "200-600" gives 200 and 600; a single "5" gives 5 for both ends.
std::pair<int, int> range(const std::string &v) {
    int a = std::atoi(v.c_str());
    size_t dash = v.find('-');
    return {a, dash == std::string::npos ? a : std::atoi(v.c_str() + dash + 1)};
}

// Counts the keyword as word 0, so the first argument is 1. A missing word comes back empty, which
// atoi in the callers turns into 0.
std::string positional(statement &st, size_t n) {
    return n < st.words.size() ? st.words[n] : std::string();
}

// Each default is the value already in the description, so a second system statement changes only
// the keys it names.
void parse_system(statement &st, bbs_description &d) {
    d.zone = uint16_t(st.number("zone", d.zone));
    d.net = uint16_t(st.number("net", d.net));
    d.node_number = uint16_t(st.number("node", d.node_number));
    d.netmail_area = uint16_t(st.number("netmail", d.netmail_area));
    d.lastread_switch = st.flag("lastread", d.lastread_switch);
}

void parse_bbs(statement &st, bbs_description &d) {
    d.bbs_name = st.text("name", d.bbs_name);
    d.sysop_first = st.text("sysop-first", d.sysop_first);
    d.sysop_last = st.text("sysop-last", d.sysop_last);
    std::string node = st.text("node", std::string(1, d.node));
    // A node is a single character; more than one is cut to the first, and an empty value becomes
    // '1'.
    d.node = node.empty() ? '1' : node[0];
}

void parse_area(statement &st, bbs_description &d) {
    bbs_area a;
    a.number = std::atoi(positional(st, 1).c_str());
    a.name = positional(st, 2);
    a.tag = st.text("tag", "");
    a.areas_line = st.text("line", "");
    a.level1 = uint16_t(st.number("level", 0));
    a.level2 = uint16_t(st.number("level2", 0));
    if (st.has("flags1")) a.flags1 = flag_bytes(st.values["flags1"]);
    if (st.has("flags2")) a.flags2 = flag_bytes(st.values["flags2"]);
    if (a.number < 1 || a.number > 200) st.error = "area number must be 1 to 200";
    d.areas.push_back(a);
}

// Items apply from left to right: "all:100,3:120" sets every area to 100 and then area 3, at index
// 2, to 120. Written the other way round, the all would overwrite area 3. Items without a colon
// are skipped.
void parse_last_read(const std::string &v, bbs_user &u) {
    std::stringstream s(v);
    std::string item;
    while (std::getline(s, item, ',')) {
        size_t colon = item.find(':');
        if (colon == std::string::npos) continue;
        uint16_t value = uint16_t(std::atoi(item.c_str() + colon + 1));
        if (item.compare(0, colon, "all") == 0) u.last_read.fill(value);
        // For an "all" item atoi gives 0, which the range test below turns away.
        int area = std::atoi(item.c_str());
        if (area >= 1 && area <= 200) u.last_read[size_t(area - 1)] = value;
    }
}

void parse_user(statement &st, bbs_description &d) {
    long record = std::atol(positional(st, 1).c_str());
    if (record < 0 || record > 65535) { st.error = "user record must be 0 to 65535"; return; }
    size_t n = size_t(record);
    // The record number is the index, so a gap is filled with default users: record 5 in an empty
    // list makes six entries, 0 to 5. Naming a record again updates it, keeping what the new
    // statement leaves out.
    if (d.users.size() <= n) d.users.resize(n + 1);
    bbs_user &u = d.users[n];
    u.name = st.text("name", u.name);
    if (st.has("flags")) u.flags = flag_bytes(st.values["flags"]);
    u.highest_read = uint16_t(st.number("highest", u.highest_read));
    u.last_call = st.text("lastcall", u.last_call);
    if (st.has("lastread")) parse_last_read(st.values["lastread"], u);
}

void parse_caller(statement &st, bbs_description &d) {
    bbs_caller &c = d.caller;
    c.first = st.text("first", c.first);
    c.last = st.text("last", c.last);
    c.city = st.text("city", c.city);
    c.port = int(st.number("port", c.port));
    c.baud = uint16_t(st.number("baud", c.baud));
    c.ansi = st.flag("ansi", c.ansi);
    c.level = uint16_t(st.number("level", c.level));
    c.minutes = int(st.number("minutes", c.minutes));
    c.user_record = uint16_t(st.number("record", c.user_record));
    c.previous_call = st.text("previous", c.previous_call);
    c.exit_last_read = uint16_t(st.number("exit-last-read", c.exit_last_read));
}

void parse_dorinfo(statement &st, bbs_description &d) {
    // The bare keyword is enough to turn the file on; present=off is needed to turn it off.
    d.dorinfo.present = st.flag("present", true);
    d.dorinfo.lines = int(st.bounded("lines", d.dorinfo.lines, 0, 100));
    d.dorinfo.final_crlf = st.flag("crlf", d.dorinfo.final_crlf);
    // Keys line1 to line13 match the indexes of line_text directly. The loop asks for each of
    // them, so line14 is reported as an unknown key.
    for (int n = 1; n <= 13; n++)
        if (st.has("line" + std::to_string(n)))
            d.dorinfo.line_text[n] = st.values["line" + std::to_string(n)];
}

void parse_message(statement &st, bbs_description &d) {
    bbs_message m;
    m.number = uint16_t(st.number("number", 0));
    m.area = int(st.number("area", 1));
    m.from = st.text("from", m.from);
    m.to = st.text("to", m.to);
    m.subject = st.text("subject", m.subject);
    m.date = st.text("date", m.date);
    m.time = st.text("time", m.time);
    m.reply_to = uint16_t(st.number("reply", 0));
    m.times_read = uint16_t(st.number("times", 0));
    m.net = int16_t(st.number("net", 0));
    m.node = int16_t(st.number("node", 0));
    m.zone = uint8_t(st.number("zone", 0));
    m.text = st.text("text", "");
    m.is_private = st.word("private");
    m.deleted = st.word("deleted");
    m.received = st.word("received");
    d.messages.push_back(m);
}

void parse_generate(statement &st, bbs_description &d) {
    bbs_generate_options o;
    o.count = int(st.bounded("messages", o.count, 0, 65535));
    std::pair<int, int> areas = range(st.text("areas", "1"));
    o.first_area = areas.first;
    o.last_area = areas.second;
    o.to_caller = int(st.number("to-caller", 0));
    // The default name is taken from the caller as it stands at this line, so a caller statement
    // further down does not change mail already generated.
    o.to_name = st.text("to", bbs_caller_name(d));
    o.seed = uint32_t(st.number("seed", 1));
    std::pair<int, int> size = range(st.text("text", "200-600"));
    o.min_text = std::clamp(size.first, 0, 1 << 20);
    // The lower bound is the minimum just clamped, so the maximum can't fall below it: "600-200"
    // gives 600 for both.
    o.max_text = std::clamp(size.second, o.min_text, 1 << 20);
    o.private_percent = int(st.number("private", 0));
    o.deleted_percent = int(st.number("deleted", 0));
    o.first_date = st.text("date", o.first_date);
    // Generating happens inside the handler, before parse_statement looks at error, so a bad
    // number has to stop it here.
    if (!st.error.empty())
        return;
    if (o.first_area < 1 || o.last_area > 200 || o.last_area < o.first_area)
        st.error = "generate needs areas=A-B within 1-200";
    else
        bbs_generate_messages(d, o);
}

void parse_filearea(statement &st, bbs_description &d) {
    bbs_file_area a;
    a.directory = st.text("dir", "FILES");
    a.level = uint16_t(st.number("level", 0));
    a.name = st.text("name", a.name);
    a.has_files_bbs = !st.word("no-files-bbs");
    d.file_areas.push_back(a);
}

void parse_upload(statement &st, bbs_description &d) {
    // A file belongs to the filearea statement most recently read, so there must be one before
    // back() is used.
    if (d.file_areas.empty()) { st.error = "upload before any filearea"; return; }
    bbs_file f;
    f.name = st.text("name", "FILE.ZIP");
    f.listed_name = st.text("listed-name", "");
    f.description = st.text("desc", f.description);
    f.date = st.text("date", f.date);
    // The upper limit is 64 * 1048576 = 67108864 bytes.
    f.size = uint32_t(st.bounded("size", f.size, 0, 64L << 20));
    f.listed = !st.word("unlisted");
    f.on_disk = !st.word("missing");
    d.file_areas.back().files.push_back(f);
}

void parse_conf(statement &st, bbs_description &d) {
    bbs_conf_record r;
    r.name = st.text("name", bbs_caller_name(d));
    std::stringstream s(st.text("areas", ""));
    std::string item;
    // Empty items are passed over, so "1,,3" gives areas 1 and 3.
    while (std::getline(s, item, ','))
        if (!item.empty()) r.areas.insert(std::atoi(item.c_str()));
    r.saved_defaults = !st.word("unsaved");
    r.packer = int(st.number("packer", 0));
    r.protocol = int(st.number("protocol", 0));
    r.kind = int(st.number("kind", 0));
    r.point = uint16_t(st.number("point", 0xFFFF));
    r.read_total = uint32_t(st.number("read-total", 0));
    r.last_call = uint32_t(st.number("last-call", 0));
    r.out_count = uint16_t(st.number("out", 0));
    r.in_count = uint16_t(st.number("in", 0));
    // The list comes into being with the first conf statement, which keeps a description without
    // any distinct from one with records.
    if (!d.conf) d.conf.emplace();
    d.conf->push_back(r);
}

// Serves several keywords of the table, telling them apart by the first word.
void parse_sysop_file(statement &st, bbs_description &d) {
    const std::string &k = st.words[0];
    std::string arg = positional(st, 1);
    if (k == "setup") {
        if (!d.setup_lines) d.setup_lines.emplace();
        // The word count is tested rather than arg, so setup "" adds an empty line while a bare
        // setup only makes the list exist, with no lines.
        if (st.words.size() > 1) d.setup_lines->push_back(arg);
    } else if (k == "systemlog") {
        // off removes the log altogether; on, or no word at all, leaves one with empty text;
        // another word becomes its text.
        if (arg == "off") d.system_log.reset();
        else d.system_log = arg == "on" ? std::string() : arg;
    } else if (k == "kestral") d.kestral = arg;
    else if (k == "xorigin") d.xorigin = arg;
    else if (k == "zip-only") d.zip_only = true;
    else if (k == "arc-only") d.arc_only = true;
    else if (k == "ra") d.ra_file = arg.empty() ? "BBS.RA" : arg;
    else if (k == "file") d.extra_files.emplace_back(arg, positional(st, 2));
    else if (k == "omit") d.omit.insert(arg);
}

using handler = std::function<void(statement &, bbs_description &)>;
// A new keyword needs an entry here, and one served by parse_sysop_file also needs its branch
// there. The table is built once, at the first call.
const std::map<std::string, handler> &handlers() {
    static const std::map<std::string, handler> table = {
        {"bbs", parse_bbs}, {"system", parse_system}, {"area", parse_area},
        {"user", parse_user}, {"caller", parse_caller}, {"dorinfo", parse_dorinfo},
        {"message", parse_message}, {"generate", parse_generate},
        {"filearea", parse_filearea}, {"upload", parse_upload}, {"conf", parse_conf},
        {"setup", parse_sysop_file}, {"systemlog", parse_sysop_file},
        {"kestral", parse_sysop_file}, {"xorigin", parse_sysop_file},
        {"zip-only", parse_sysop_file}, {"arc-only", parse_sysop_file},
        {"ra", parse_sysop_file}, {"file", parse_sysop_file}, {"omit", parse_sysop_file},
    };
    return table;
}

// The handler works on d directly, so a false return can leave part of the statement applied. A
// line with no words is accepted and does nothing.
bool parse_statement(const std::string &line, bbs_description &d, std::string &error) {
    statement st;
    if (!tokenize(line, st)) { error = st.error; return false; }
    if (st.words.empty()) return true;
    auto h = handlers().find(st.words[0]);
    if (h == handlers().end()) { error = "unknown statement " + st.words[0]; return false; }
    h->second(st, d);
    // This can only run after the handler, whose lookups fill used. An error the handler set is
    // kept in preference to an unknown key.
    for (const auto &[k, v] : st.values)
        if (!st.used.count(k) && st.error.empty())
            st.error = "unknown key " + k + " for " + st.words[0];
    error = st.error;
    return error.empty();
}

}  // namespace

// Stops at the first bad line, with the statements before it already applied to *d. error may be
// null and is written only on failure.
bool bbs_parse_description(const std::string &text, bbs_description *d, std::string *error) {
    std::stringstream s(text);
    std::string line, why;
    // Blank and comment lines are counted too, so the number in the message is the line's place in
    // the text.
    for (int n = 1; std::getline(s, line); n++) {
        // getline leaves the carriage return of a CRLF line, which would otherwise end up in the
        // last word.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == '#') continue;
        if (!parse_statement(line, *d, why)) {
            if (error) *error = "line " + std::to_string(n) + ": " + why;
            return false;
        }
    }
    return true;
}

// Takes a single statement, with no line number in the message. Comment lines are recognised only
// by bbs_parse_description; here a leading '#' is looked up as a keyword and refused.
bool bbs_parse_statement(const std::string &line, bbs_description *d, std::string *error) {
    std::string why;
    bool ok = parse_statement(line, *d, why);
    if (!ok && error) *error = why;
    return ok;
}
