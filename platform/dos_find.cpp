// Find-first and find-next: DOS wildcard matching on 11-character FCB
// names, over the entries of one host directory whose names fit 8.3.
#include "platform/dos.h"
#include "platform/dos_internal.h"
#include <climits>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>

enum { FCB_NAME = 8, FCB_EXT = 3, FCB_LEN = FCB_NAME + FCB_EXT };

// DOS upper-cases a to z only in the names it matches.
static char fcb_upper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

// Characters DOS never allows in a file name.
static bool dos_name_char(char c) {
    return uint8_t(c) > ' ' && uint8_t(c) < 0x7F && !strchr("\"*+,./:;<=>?[\\]|", c);
}

// One part of a name (at most `width` characters) into blank-padded FCB
// form; false when it is too long or holds a character DOS refuses.
static bool name_part(const char *s, size_t n, size_t width, char *fcb) {
    if (n > width) return false;
    for (size_t i = 0; i < width; i++) fcb[i] = ' ';
    for (size_t i = 0; i < n; i++) {
        if (!dos_name_char(s[i])) return false;
        fcb[i] = fcb_upper(s[i]);
    }
    return true;
}

// A host name as DOS would see it; false when it does not fit 8.3.
static bool name_fcb(const char *name, char fcb[FCB_LEN]) {
    const char *dot = strchr(name, '.');
    size_t base = dot ? size_t(dot - name) : strlen(name);
    if (base == 0) return false;
    if (!name_part(name, base, FCB_NAME, fcb)) return false;
    return name_part(dot ? dot + 1 : "", dot ? strlen(dot + 1) : 0, FCB_EXT, fcb + FCB_NAME);
}

// One pattern part: "*" fills the rest of the part with "?", characters
// beyond the part's width are dropped.  Returns where the part ends.
static const char *pattern_part(const char *p, size_t width, char *fcb) {
    size_t i = 0;
    for (; *p && *p != '.'; p++) {
        if (*p == '*') {
            while (i < width) fcb[i++] = '?';
        } else if (i < width) {
            fcb[i++] = fcb_upper(*p);
        }
    }
    while (i < width) fcb[i++] = ' ';
    return p;
}

// A pattern without a dot has a blank extension: it matches names without one.
static void pattern_fcb(const char *pattern, char fcb[FCB_LEN]) {
    const char *p = pattern_part(pattern, FCB_NAME, fcb);
    pattern_part(*p == '.' ? p + 1 : p, FCB_EXT, fcb + FCB_NAME);
}

static bool fcb_match(const char *pattern, const char *name) {
    for (int i = 0; i < FCB_LEN; i++)
        if (pattern[i] != '?' && pattern[i] != name[i]) return false;
    return true;
}

// Fills the found record from the entry; false when its kind is not wanted.
static bool take_entry(dos_find *f, const char *name) {
    char full[PATH_MAX];
    struct stat st;
    if (snprintf(full, sizeof full, "%s/%s", f->dir_, name) >= int(sizeof full)) return false;
    if (stat(full, &st) != 0) return false;
    if (S_ISDIR(st.st_mode)) {
        if (!(f->want_ & DOS_ATTR_DIR)) return false;
        f->attrib = DOS_ATTR_DIR;
        f->size = 0;
    } else if (S_ISREG(st.st_mode)) {
        f->attrib = DOS_ATTR_NORMAL;
        f->size = st.st_size > INT32_MAX ? INT32_MAX : int32_t(st.st_size);
    } else {
        return false;
    }
    dos_pack_time(st.st_mtime, &f->date, &f->time);
    strcpy(f->name, name);
    strcpy(f->last_, name);
    return true;
}

// The smallest matching name after last_ in name order ("" = none yet).
static bool next_candidate(dos_find *f, DIR *d, char out[13]) {
    char fcb[FCB_LEN];
    out[0] = 0;
    rewinddir(d);
    while (struct dirent *e = readdir(d)) {
        const char *n = e->d_name;
        if (strlen(n) > 12 || !name_fcb(n, fcb) || !fcb_match(f->pattern_, fcb)) continue;
        if (f->last_[0] && strcmp(n, f->last_) <= 0) continue;
        if (!out[0] || strcmp(n, out) < 0) strcpy(out, n);
    }
    return out[0] != 0;
}

static int find_after_last(dos_find *f) {
    DIR *d = opendir(f->dir_);
    if (d) {
        char candidate[13];
        while (next_candidate(f, d, candidate)) {
            if (take_entry(f, candidate)) { closedir(d); return 0; }
            strcpy(f->last_, candidate);    // a kind not asked for: go on after it
        }
        closedir(d);
    }
    f->next_ = 0;
    return -1;
}

// A plain 8.3 name needs no directory scan when it exists as spelt.
static bool has_wildcard(const char *name) { return strpbrk(name, "*?") != nullptr; }

// A dot with nothing after it is an empty extension, as DOS reads the name:
// "README." finds README.
static int find_exact(dos_find *f, const char *name) {
    char plain[13], found[13];
    size_t n = strlen(name);
    if (n >= sizeof plain) return -1;
    memcpy(plain, name, n + 1);
    if (n > 1 && plain[n - 1] == '.') plain[n - 1] = 0;
    f->next_ = 0;
    if (!dos_find_entry(f->dir_, plain, found, sizeof found)) return -1;
    return take_entry(f, found) ? 0 : -1;
}

int dos_findfirst(const char *pattern, dos_find *f, uint8_t attrib) {
    const char *name = pattern;
    for (const char *p = pattern; *p; p++)
        if (*p == '\\' || *p == '/' || (*p == ':' && p == pattern + 1)) name = p + 1;
    char dir[sizeof f->dir_], fcb[FCB_LEN];
    size_t dir_len = size_t(name - pattern);
    if (dir_len >= sizeof dir) return -1;
    memcpy(dir, pattern, dir_len);
    dir[dir_len] = 0;
    f->next_ = 0;
    if (!*name || dos_host_path(dir, f->dir_, sizeof f->dir_) != 0) return -1;
    pattern_fcb(name, f->pattern_);
    f->pattern_[FCB_LEN] = 0;
    f->last_[0] = 0;
    f->want_ = attrib;
    if (!has_wildcard(name) && name_fcb(name, fcb)) return find_exact(f, name);
    f->next_ = 1;
    return find_after_last(f);
}

int dos_findnext(dos_find *f) {
    if (!f->next_) return -1;
    return find_after_last(f);
}
