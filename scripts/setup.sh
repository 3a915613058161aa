# SPDX-License-Identifier: GPL-3.0-or-later
# Shared by ./play and ./check: installs missing Debian packages.
RUN_PACKAGES=(build-essential cmake pkg-config libsdl2-dev libopenmpt-dev libpng-dev zlib1g-dev libimagequant-dev)
# The window tests drive a private X server through libX11 and XTest.
TEST_PACKAGES=("${RUN_PACKAGES[@]}" libgtest-dev libbenchmark-dev libavcodec-dev libavformat-dev libdeflate-dev ffmpeg xvfb xauth x11-apps libx11-6 libxtst6)
# The package (.deb), lintian on it, and the checks of what it installs: man pages,
# menu entry, metainfo.
TEST_PACKAGES+=(dpkg-dev file desktop-file-utils appstream man-db lintian)
# The fuzz harnesses (libFuzzer) need clang and its runtime libraries.
FUZZ_PACKAGES=(clang clang-14 libclang-rt-14-dev)

install_packages() {
  local missing=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo=sudo
  # Another install running holds the package manager's locks: wait for it.
  local wait=(-o DPkg::Lock::Timeout=1800)
  local log tries=0
  log=$(mktemp)
  until $sudo apt-get "${wait[@]}" update -qq 2>"$log"; do
    cat "$log" >&2
    if ! grep -q "Could not get lock" "$log" || [ $((tries += 1)) -ge 360 ]; then
      rm -f "$log"
      return 1
    fi
    echo "Waiting for another package install to finish..." >&2
    sleep 5
  done
  cat "$log" >&2
  rm -f "$log"
  DEBIAN_FRONTEND=noninteractive $sudo apt-get "${wait[@]}" install -y -qq --no-install-recommends "${missing[@]}"
}

# The web edition (web/build); ./check also installs them and a browser, so
# that the web tests run.
WEB_PACKAGES=(emscripten dpkg-dev python3 cmake)
TEST_PACKAGES+=("${WEB_PACKAGES[@]}" chromium)
