# The Debian packages the project needs, in two lists:
#   TWK_DOOR_PACKAGES  building the door and running it with its archiver and
#                      DSZ stand-ins (./sample-call.sh installs only these)
#   TWK_TEST_PACKAGES  the test suite, the time-out and telnet tests, the
#                      fuzzing, the package check, the layer check and the
#                      benchmarks (python3, GNU time)
#                      (./run-tests.sh adds them)
# ensure_packages [PACKAGE...] installs the missing ones of those named
# (default: both lists), with one apt-get update first.
TWK_DOOR_PACKAGES="g++ cmake make zip unzip arc nomarch jlha-utils lhasa lrzsz"
TWK_TEST_PACKAGES="libgtest-dev faketime libfaketime socat clang libclang-rt-dev llvm multimail tmux lintian time python3"

ensure_packages() {
  local missing=() wanted=("$@")
  [ ${#wanted[@]} -gt 0 ] || read -r -a wanted <<<"$TWK_DOOR_PACKAGES $TWK_TEST_PACKAGES"
  for p in "${wanted[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "installing: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
}
