// DOS paths on the host: the translation of a DOS path into a host path
// (separators, drive prefix, drive root, case-insensitive names), and the
// current drive and directory built on it.
#include "platform/dos.h"
#include "platform/dos_internal.h"
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

static bool is_sep(char c) { return c == '\\' || c == '/'; }

bool dos_find_entry(const char *dir, const char *name, char *out, size_t size) {
    char full[PATH_MAX];
    struct stat st;
    size_t n = strlen(name);
    if (n == 0 || n >= size) return false;
    if (snprintf(full, sizeof full, "%s/%s", dir, name) < int(sizeof full) && lstat(full, &st) == 0) {
        memcpy(out, name, n + 1);
        return true;
    }
    DIR *d = opendir(dir);
    if (!d) return false;
    bool found = false;
    while (struct dirent *e = readdir(d)) {
        if (strcasecmp(e->d_name, name) != 0) continue;
        if (found && strcmp(e->d_name, out) >= 0) continue;
        memcpy(out, e->d_name, n + 1);      // same length as name: it matched ignoring case
        found = true;
    }
    closedir(d);
    return found;
}

// The drive root as a host path without its trailing slashes ("" for "/").
static bool drive_root(char *out, size_t size) {
    const char *root = getenv("DOS_ROOT");
    if (!root || !*root) root = "/";
    size_t n = strlen(root);
    while (n > 0 && root[n - 1] == '/') n--;
    if (n >= size) return false;
    memcpy(out, root, n);
    out[n] = 0;
    return true;
}

static bool append(char *out, size_t size, size_t *len, const char *text, size_t n) {
    if (*len + n >= size) return false;
    memcpy(out + *len, text, n);
    *len += n;
    out[*len] = 0;
    return true;
}

// Appends one component, resolved case-insensitively while every component
// before it exists.  `absolute` tells whether out is rooted.
static bool append_component(char *out, size_t size, size_t *len, bool absolute,
                             const char *comp, size_t n, bool *missing) {
    char name[NAME_MAX + 1], found[NAME_MAX + 1];
    if (n > NAME_MAX) return false;
    memcpy(name, comp, n);
    name[n] = 0;
    const char *use = name;
    if (!*missing) {
        const char *dir = *len ? out : absolute ? "/" : ".";
        if (dos_find_entry(dir, name, found, sizeof found)) use = found;
        else *missing = true;
    }
    if ((absolute || *len) && !append(out, size, len, "/", 1)) return false;
    return append(out, size, len, use, n);
}

int dos_host_path(const char *dos_path, char *out, size_t size) {
    if (!dos_path || !out || size == 0) return -1;
    const char *p = dos_path;
    if (isalpha(uint8_t(p[0])) && p[1] == ':') p += 2;
    size_t len = 0;
    out[0] = 0;
    bool absolute = is_sep(p[0]);
    if (absolute && is_sep(p[1])) {
        p += 2;                                 // "\\host\path": the host's own root
    } else if (absolute) {
        p += 1;
        if (!drive_root(out, size)) return -1;
        len = strlen(out);
    }
    bool missing = false;
    while (*p) {
        while (is_sep(*p)) p++;
        size_t n = 0;
        while (p[n] && !is_sep(p[n])) n++;
        if (n && !append_component(out, size, &len, absolute, p, n, &missing)) return -1;
        p += n;
    }
    if (len == 0) return append(out, size, &len, absolute ? "/" : ".", 1) ? 0 : -1;
    return 0;
}

int dos_getdrive() { return 2; }

// The part of host directory `cwd` below the drive root ("" at the root),
// or nullptr when it lies outside.  The root is compared in its canonical
// form, as getcwd never shows a symbolic link.
static const char *below_root(const char *cwd) {
    char root[PATH_MAX], real[PATH_MAX];
    if (!drive_root(root, sizeof root)) return nullptr;
    if (!root[0] || !realpath(root, real)) strcpy(real, root);
    if (strcmp(real, "/") == 0) real[0] = 0;
    size_t n = strlen(real);
    if (strncmp(cwd, real, n) != 0 || (cwd[n] != 0 && cwd[n] != '/')) return nullptr;
    return cwd + n;
}

int dos_getcwd(char *buf, size_t size) {
    char cwd[PATH_MAX];
    if (size) buf[0] = 0;
    if (!getcwd(cwd, sizeof cwd)) return -1;
    const char *rest = below_root(cwd);
    const char *prefix = rest ? "C:\\" : "C:\\\\";
    if (!rest) rest = cwd;
    while (*rest == '/') rest++;
    size_t need = strlen(prefix) + strlen(rest);
    if (need >= size) return -1;
    strcpy(buf, prefix);
    char *q = buf + strlen(prefix);
    for (; *rest; rest++) *q++ = *rest == '/' ? '\\' : *rest;
    *q = 0;
    return 0;
}

int dos_chdir(const char *path) {
    char host[PATH_MAX];
    if (dos_host_path(path, host, sizeof host) != 0) return -1;
    return chdir(host) == 0 ? 0 : -1;
}
