// Offline commands in a QWK reply packet: replies addressed to the door
// and the lines of TODOOR.EXT, turned into group commands for the reply
// import.  Three forms:
//   - a reply to the door's CONTROLNAME (or to QMAIL), in the conference it
//     concerns, its subject the command: "ADD", "ADD 1234" (the pointer at
//     message 1234), "ADD -20" (20 messages before the end new), "DROP",
//     "RESET", "RESET 1234", "RESET -20";
//   - a reply to either name with the subject CONFIG: a command per text
//     line, "ADD 3", "ADD 3-10", "DROP 3", "DROP ALL", "RESET 3 HIGH-20",
//     "RESET 3 1234"; the tear line ends them;
//   - TODOOR.EXT (QWKE): "AREA 3 D" drops, "AREA 3 a" (or p, g) adds,
//     "RESET 3 [n]" leaves the last n messages new.
// Words compare in any case.  Anything else is a command not understood,
// which the import refuses; nothing here is ever posted.
#include "qwk/reply.h"
#include "qwk/qwk.h"
#include "qwk/qwk_layout.h"
#include "common/call_state.h"
#include "common/text.h"
#include <cstring>

namespace {

enum : uint32_t { COMMAND_LINE_MAX = 80, RANGE_MAX = 200 };

bool word_is(const char *word, const char *expected) {
    size_t n = strlen(expected);
    for (size_t i = 0; i < n; i++)
        if (char_upper(word[i]) != expected[i]) return false;
    return word[n] == 0;
}

// The line's blank-separated words (at most `max`), cut in place.
int split_words(char *line, char **words, int max) {
    int n = 0;
    for (char *p = line; *p;) {
        while (*p == ' ' || *p == '\t') *p++ = 0;
        if (!*p) break;
        if (n == max) return max + 1;
        words[n++] = p;
        while (*p && *p != ' ' && *p != '\t') p++;
    }
    return n;
}

// A decimal number of 1 to 5 digits up to 65535, the whole word.
bool number_word(const char *w, uint16_t *out) {
    uint32_t v = 0;
    size_t n = 0;
    for (; w[n] >= '0' && w[n] <= '9'; n++) {
        v = v * 10 + uint32_t(w[n] - '0');
        if (v > 0xFFFF) return false;
    }
    if (n == 0 || w[n]) return false;
    *out = uint16_t(v);
    return true;
}

// "1234", "-20", "HIGH", "HIGH-20".
bool pointer_word(const char *w, group_command *c) {
    c->pointer = POINTER_FROM_END;
    c->value = 0;
    if (w[0] == '-') return number_word(w + 1, &c->value);
    char head[5];
    str_copy(head, sizeof head, w);
    if (word_is(head, "HIGH")) return w[4] == 0 || (w[4] == '-' && number_word(w + 5, &c->value));
    c->pointer = POINTER_AT;
    return number_word(w, &c->value);
}

group_command bad_command() {
    group_command c = {};
    c.op = GROUP_BAD;
    return c;
}

group_op op_word(const char *w) {
    if (word_is(w, "ADD")) return GROUP_ADD;
    if (word_is(w, "DROP")) return GROUP_DROP;
    if (word_is(w, "RESET")) return GROUP_RESET;
    return GROUP_BAD;
}

// The next line of the text (lines end with the QWK line end, CR or LF),
// at most COMMAND_LINE_MAX characters kept; false at its end.
bool next_line(qwk_commands *c, char *line) {
    if (c->at >= c->end) return false;
    size_t n = 0;
    while (c->at < c->end) {
        uint8_t b = *c->at++;
        if (b == QWK_LINE_END || b == '\r' || b == '\n') break;
        if (n < COMMAND_LINE_MAX) line[n++] = b < ' ' ? ' ' : char(b);
    }
    line[n] = 0;
    return true;
}

bool blank_line(const char *line) {
    for (; *line; line++)
        if (*line != ' ' && *line != '\t') return false;
    return true;
}

// One CONFIG line: OP CONFERENCE[-LAST] [POINTER], or DROP ALL.
group_command config_line(qwk_commands *c, char *line) {
    char *w[4];
    int n = split_words(line, w, 3);
    group_command g = {};
    g.op = n >= 2 && n <= 3 ? op_word(w[0]) : GROUP_BAD;
    if (g.op == GROUP_BAD) return bad_command();
    if (g.op == GROUP_DROP && n == 2 && word_is(w[1], "ALL")) {
        g.op = GROUP_DROP_ALL;
        return g;
    }
    if (n == 3 && (g.op == GROUP_DROP || !pointer_word(w[2], &g))) return bad_command();
    if (n == 2 && g.op == GROUP_RESET) g.pointer = POINTER_FROM_END;
    char *dash = strchr(w[1], '-');
    uint16_t last = 0;
    if (dash) *dash = 0;
    if (!number_word(w[1], &g.area) || (dash && (!number_word(dash + 1, &last) || last < g.area ||
                                                 uint32_t(last - g.area) >= RANGE_MAX)))
        return bad_command();
    c->range = g;
    c->range_last = dash ? last : g.area;
    return g;
}

// One TODOOR.EXT line: AREA CONFERENCE FLAGS, or RESET CONFERENCE [N].
group_command todoor_line(char *line) {
    char *w[4];
    int n = split_words(line, w, 3);
    group_command g = {};
    if (n == 3 && word_is(w[0], "AREA") && number_word(w[1], &g.area)) {
        if (strchr(w[2], 'D')) g.op = GROUP_DROP;
        else if (strpbrk(w[2], "apg")) g.op = GROUP_ADD;
        else return bad_command();
        return g;
    }
    if ((n == 2 || n == 3) && word_is(w[0], "RESET") && number_word(w[1], &g.area) &&
        (n == 2 || number_word(w[2], &g.value))) {
        g.op = GROUP_RESET;
        g.pointer = POINTER_FROM_END;
        return g;
    }
    return bad_command();
}

}  // namespace

bool qwk_is_command(const char *to) {
    char twk[32], brl[32];
    qwk_control_name(PERSONALITY_TWK, twk, sizeof twk);
    qwk_control_name(PERSONALITY_BRL, brl, sizeof brl);
    return name_equal(to, twk) || name_equal(to, brl) || name_equal(to, QWK_COMMAND_NAME);
}

bool qwk_is_config(const char *subject) {
    char s[COMMAND_LINE_MAX + 1];
    str_copy(s, sizeof s, subject);
    char *w[2];
    return split_words(s, w, 1) == 1 && word_is(w[0], QWK_CONFIG_SUBJECT);
}

group_command qwk_subject_command(const char *subject, uint16_t conference) {
    char s[COMMAND_LINE_MAX + 1];
    str_copy(s, sizeof s, subject);
    char *w[3];
    int n = split_words(s, w, 2);
    group_command g = {};
    g.op = n >= 1 && n <= 2 ? op_word(w[0]) : GROUP_BAD;
    g.area = conference;
    if (g.op == GROUP_RESET) g.pointer = POINTER_FROM_END;
    if (g.op == GROUP_BAD || (n == 2 && (g.op == GROUP_DROP || !pointer_word(w[1], &g)))) return bad_command();
    return g;
}

void qwk_commands_begin(qwk_commands *c, const uint8_t *text, size_t len, qwk_command_syntax syntax) {
    *c = qwk_commands{};
    c->at = text;
    c->end = text + len;
    c->syntax = syntax;
}

bool qwk_commands_next(qwk_commands *c, group_command *out) {
    if (c->range_last > c->range.area) {
        c->range.area++;
        *out = c->range;
        return true;
    }
    c->range_last = 0;
    char line[COMMAND_LINE_MAX + 1];
    while (next_line(c, line)) {
        if (blank_line(line)) continue;
        if (c->syntax == QC_TODOOR) {
            *out = todoor_line(line);
            return true;
        }
        if (strncmp(line, "---", 3) == 0) break;    // the reader's tear line: no command after it
        *out = config_line(c, line);
        return true;
    }
    c->at = c->end;
    return false;
}
