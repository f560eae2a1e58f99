#!/usr/bin/env bash
# Exits 0 when the compiler takes -march=x86-64-v3 and this CPU runs it.
[ "$(uname -m)" = x86_64 ] || exit 1
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT
cat > "$tmp/v3.cpp" <<'CPP'
int main() {
  __builtin_cpu_init();
  return (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi2") &&
          __builtin_cpu_supports("fma") && __builtin_cpu_supports("movbe")) ? 0 : 1;
}
CPP
g++ -march=x86-64-v3 -o "$tmp/v3" "$tmp/v3.cpp" 2>/dev/null && "$tmp/v3"
