// A Blue Wave reply packet's area changes, as its reader writes them: ID.OLC
// (level 3), text in sections, the global one first under either of its
// names, then one per area named by its echo tag with its Scan key; or,
// from older readers, ID.PDQ, a header whose flags say whether the areas
// changed, then one 21-byte echo tag per area to turn on.  Either way, with
// area changes asked for, every area goes off and those listed come on.
// Everything else in them (hot keys, passwords, macros, keywords and
// filters) is no setting of this door's and is passed over.  A file that
// does not hold together is taken as one change not understood and nothing
// of it as an area: the areas it does list may not be all he keeps.
#include "bluewave/bluewave.h"
#include "bluewave/bluewave_layout.h"
#include "common/bytes.h"
#include "common/text.h"
#include <cstring>

namespace {

enum : uint32_t { OLC_LINE_MAX = 255 };
enum : uint8_t { DOS_TEXT_END = 0x1A };         // Ctrl-Z: the end of a DOS text file

enum line_kind : uint8_t { LINE_BLANK, LINE_SECTION, LINE_KEY, LINE_BAD };

// One .OLC line, comment and blanks around its parts taken off: a section's
// name in `key`, or a key and its value.
struct olc_line {
    line_kind kind;
    char text[OLC_LINE_MAX + 1];
    char *key, *value;
};

char *trimmed(char *s) {
    while (*s == ' ') s++;
    size_t n = strlen(s);
    while (n > 0 && s[n - 1] == ' ') s[--n] = 0;
    return s;
}

void classify(olc_line *l) {
    char *t = trimmed(l->text);
    size_t n = strlen(t);
    l->key = l->value = nullptr;
    if (n == 0) {
        l->kind = LINE_BLANK;
    } else if (t[0] == '[') {
        // "[name]": nothing after the bracket, no bracket inside, a name.
        bool closed = n > 1 && t[n - 1] == ']';
        t[n - 1] = 0;
        l->key = trimmed(t + 1);
        l->kind = closed && l->key[0] && !strpbrk(l->key, "[]") ? LINE_SECTION : LINE_BAD;
    } else {
        char *eq = strchr(t, '=');
        if (eq) *eq = 0;
        l->key = trimmed(t);
        l->value = eq ? trimmed(eq + 1) : nullptr;
        l->kind = eq && l->key[0] ? LINE_KEY : LINE_BAD;
    }
}

// The line at c->pos, which moves past it and its end (CR LF, CR or LF).
// A control character other than a tab spoils it; a Ctrl-Z ends the file;
// what follows a ';' is a comment; a tab counts as a blank.  A line longer
// than the buffer keeps its start (no key or value of ours is that long).
bool read_line(bw_changes *c, olc_line *l) {
    if (c->pos >= c->size || c->data[c->pos] == DOS_TEXT_END) return false;
    uint32_t n = 0;
    bool comment = false, spoiled = false;
    for (; c->pos < c->size && c->data[c->pos] != '\r' && c->data[c->pos] != '\n'; c->pos++) {
        uint8_t b = c->data[c->pos];
        if (b == DOS_TEXT_END) break;
        if (b < ' ' && b != '\t') spoiled = true;
        comment = comment || b == ';';
        if (!comment && n < OLC_LINE_MAX) l->text[n++] = b == '\t' ? ' ' : char(b);
    }
    if (c->pos < c->size && c->data[c->pos] == '\r') c->pos++;
    if (c->pos < c->size && c->data[c->pos] == '\n') c->pos++;
    l->text[n] = 0;
    classify(l);
    if (spoiled) l->kind = LINE_BAD;
    return true;
}

bool is_global(const char *section) {
    return name_equal(section, OLC_GLOBAL_SECTION) || name_equal(section, OLC_GLOBAL_SECTION_TOO);
}

bool one_of(const char *v, const char *const *names) {
    for (; *names; names++)
        if (name_equal(v, *names)) return true;
    return false;
}

// A flag's value: 1 on, 0 off, -1 neither.
int flag_value(const char *v) {
    static const char *const on[] = {"YES", "ON", "TRUE", nullptr}, *const off[] = {"NO", "OFF", "FALSE", nullptr};
    return one_of(v, on) ? 1 : one_of(v, off) ? 0 : -1;
}

// Scan's value: All and Pers+All (MultiMail: PERSALL) make the area one of
// his groups (the door packs a group whole), PersOnly the mail to him
// alone, which comes from every area without it; BW_CHANGES_BAD for none
// of these.
bw_change_op scan_value(const char *v) {
    static const char *const all[] = {"ALL", "PERS+ALL", "PERSALL", nullptr}, *const personal[] = {"PERSONLY", nullptr};
    return one_of(v, all) ? BW_AREA_ON : one_of(v, personal) ? BW_AREA_PERSONAL : BW_CHANGES_BAD;
}

// The whole .OLC: every line sound, every key inside a section, a sound
// AreaChanges flag and one sound Scan value in every area's section.
void check_olc(bw_changes *c) {
    olc_line l;
    enum { NONE, GLOBAL, AREA } in = NONE;
    bool scan = false;
    c->pos = 0;
    while (!c->bad && read_line(c, &l)) {
        if (l.kind == LINE_BAD || (l.kind == LINE_KEY && in == NONE)) c->bad = true;
        if (l.kind == LINE_SECTION) {
            c->bad = in == AREA && !scan;
            in = is_global(l.key) ? GLOBAL : AREA;
            scan = false;
        }
        if (l.kind != LINE_KEY) continue;
        if (in == GLOBAL && name_equal(l.key, OLC_AREA_CHANGES_KEY)) {
            int f = flag_value(l.value);
            c->bad = f < 0;
            c->on = f == 1;
        } else if (in == AREA && name_equal(l.key, OLC_SCAN_KEY)) {
            c->bad = scan || scan_value(l.value) == BW_CHANGES_BAD;
            scan = true;
        }
    }
    c->bad = c->bad || (in == AREA && !scan);
    c->pos = 0;
}

// The next area's section: its tag (none when longer than a tag may be)
// and its Scan value; c->pos is left at the section after it.
bool next_olc_area(bw_changes *c, bw_area_change *out) {
    olc_line l;
    bool found = false;
    for (uint32_t at = c->pos; read_line(c, &l); at = c->pos) {
        if (l.kind == LINE_SECTION && found) {
            c->pos = at;
            break;
        }
        if (l.kind == LINE_SECTION && !is_global(l.key)) {
            found = true;
            out->echotag[0] = 0;
            if (strlen(l.key) <= size_t(ECHOTAG_MAX)) str_copy(out->echotag, sizeof out->echotag, l.key);
        } else if (found && l.kind == LINE_KEY && name_equal(l.key, OLC_SCAN_KEY)) {
            out->op = scan_value(l.value);
        }
    }
    return found;
}

// The next .PDQ record that names an area (an empty one names none).
bool next_pdq_area(bw_changes *c, bw_area_change *out) {
    for (; c->pos + PDQ_RECORD_SIZE <= c->size; c->pos += PDQ_RECORD_SIZE) {
        const uint8_t *rec = c->data + c->pos;
        if (rec[0] == 0) continue;
        size_t n = strnlen(reinterpret_cast<const char *>(rec), PDQ_RECORD_SIZE);
        out->op = BW_AREA_ON;
        out->echotag[0] = 0;
        if (n <= size_t(ECHOTAG_MAX)) memcpy(out->echotag, rec, n + 1);
        c->pos += PDQ_RECORD_SIZE;
        return true;
    }
    return false;
}

}  // namespace

void bw_changes_begin(bw_changes *c, const uint8_t *data, uint32_t size, int form) {
    *c = bw_changes{};
    c->data = data;
    c->size = size;
    c->form = form;
    if (form == BW_CHANGES_OLC) {
        check_olc(c);
    } else if (size < uint32_t(PDQ_HEADER_SIZE) || (size - PDQ_HEADER_SIZE) % PDQ_RECORD_SIZE != 0) {
        c->bad = true;
    } else {
        c->on = get_le16(data + PDQ_FLAGS) & PDQ_AREA_CHANGES;
        c->pos = PDQ_HEADER_SIZE;
    }
}

bool bw_changes_next(bw_changes *c, bw_area_change *out) {
    *out = bw_area_change{};
    if (c->bad || !c->on) {
        out->op = BW_CHANGES_BAD;
        bool first = c->bad && !c->began;
        c->began = true;
        return first;
    }
    if (!c->began) {
        c->began = true;
        out->op = BW_ALL_OFF;
        return true;
    }
    return c->form == BW_CHANGES_OLC ? next_olc_area(c, out) : next_pdq_area(c, out);
}
