# The Debian packages the door, its stand-in programs and the tests need
# (time: GNU time for bench/pack_bench.py).
# ensure_packages installs the missing ones (one apt-get update first).
TWK_PACKAGES="g++ cmake make libgtest-dev zip unzip arc nomarch jlha-utils lhasa lrzsz faketime libfaketime socat clang libclang-rt-dev llvm time"

ensure_packages() {
  local missing=()
  for p in $TWK_PACKAGES; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "installing: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
}
