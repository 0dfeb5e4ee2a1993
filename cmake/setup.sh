# Shared by ./run and ./test: install missing Debian packages, configure and build.
# Usage: source cmake/setup.sh; pelu_setup run|test

pelu_missing_packages() {
  local when="$1" pkgs=() line w p
  while read -r w p _; do
    case "$w" in ''|'#'*) continue ;; esac
    if [ "$w" = run ] || [ "$when" = test ]; then
      if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        pkgs+=("$p")
      fi
    fi
  done < "$PELU_ROOT/deps.txt"
  echo "${pkgs[@]}"
}

pelu_install() {
  local missing
  missing=$(pelu_missing_packages "$1")
  [ -z "$missing" ] && return 0
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  echo "Installing: $missing"
  $sudo apt-get update -qq || return 1
  # shellcheck disable=SC2086
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends $missing || return 1
}

# run: the editor alone (tests and benchmarks are neither configured nor built, so their packages
# are not needed); test: everything. One build folder serves both: ./test switches the tests on,
# and ./run afterwards builds only the editor in it.
pelu_build() {
  local build="$PELU_ROOT/build"
  if [ "$1" = test ]; then
    if [ ! -f "$build/build.ninja" ] || grep -qE '^(BUILD_TESTING|PELU_BENCH):BOOL=OFF$' "$build/CMakeCache.txt"; then
      cmake -S "$PELU_ROOT" -B "$build" -G Ninja -DBUILD_TESTING=ON -DPELU_BENCH=ON || return 1
    fi
    cmake --build "$build" -j "$(nproc)" || return 1
  else
    if [ ! -f "$build/build.ninja" ]; then
      cmake -S "$PELU_ROOT" -B "$build" -G Ninja -DBUILD_TESTING=OFF -DPELU_BENCH=OFF || return 1
    fi
    cmake --build "$build" -j "$(nproc)" --target pelu || return 1
  fi
}

pelu_setup() {
  pelu_install "$1" || { echo "package installation failed" >&2; return 1; }
  pelu_build "$1" || { echo "build failed" >&2; return 1; }
}
