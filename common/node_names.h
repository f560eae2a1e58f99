// Per-node file names: on a node other than 1 every file of the call that
// is the node's own (the drop file, the exit information, the bundle, the
// packets, the scratch directories) carries the node character in place of
// the "1" of its node-1 name.
#pragma once
#include <cstddef>

// name with node_char in place of its last "1", after dir when not empty.
void per_node_name(char *out, size_t size, const char *dir, const char *name);
void exitinfo_name(char *out, size_t size);
