#!/usr/bin/env bash
# Installs what is missing on Debian 12.
#   setup.sh run   what building and running the program needs (no server, no test tools)
#   setup.sh test  that, plus what the tests need (test libraries, Xvfb, Chromium, the page's npm packages)
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
MODE="${1:-run}"

RUN_PACKAGES=(
  build-essential g++ cmake ninja-build ccache pkg-config
  libboost1.81-dev libssl-dev libtomlplusplus-dev libutf8proc-dev libicu-dev
  libargon2-dev libarchive-dev zlib1g-dev libbrotli-dev libpng-dev libre2-dev
  libgumbo-dev libcurl4-openssl-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev libayatana-appindicator3-dev libnotify-dev
  openssh-client git procps
)
TEST_PACKAGES=(
  clang libgtest-dev libgmock-dev libbenchmark-dev
  tmux bsdutils vim less htop xvfb xauth chromium
)
# The SSH tests start their own sshd on a loopback port; the package is
# installed without letting it start (or enable) the system's SSH service.
SERVICE_PACKAGES=(openssh-server)

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

missing_of() {
  local p
  for p in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
      echo "$p"
    fi
  done
}

apt_install() {
  ((${#@})) || return 0
  echo "setup: installing $*"
  if [ -z "${SETUP_APT_UPDATED:-}" ]; then
    $SUDO env DEBIAN_FRONTEND=noninteractive apt-get update -qq
    SETUP_APT_UPDATED=1
  fi
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$@"
}

# Installs packages that ship a system service without starting it: a
# policy-rc.d that refuses every start while dpkg runs, then the service is
# disabled so that it does not start at the next boot either. A service the
# machine already had is left as it was.
apt_install_no_service() {
  ((${#@})) || return 0
  local policy=/usr/sbin/policy-rc.d had_policy=""
  if [ -e "$policy" ]; then had_policy=1; fi
  if [ -z "$had_policy" ]; then
    printf '#!/bin/sh\nexit 101\n' | $SUDO tee "$policy" >/dev/null
    $SUDO chmod 755 "$policy"
  fi
  local rc=0
  apt_install "$@" || rc=$?
  if [ -z "$had_policy" ]; then $SUDO rm -f "$policy"; fi
  if command -v systemctl >/dev/null 2>&1 && [ -d /run/systemd/system ]; then
    $SUDO systemctl disable --now ssh.service ssh.socket >/dev/null 2>&1 || true
  fi
  return $rc
}

wanted=("${RUN_PACKAGES[@]}")
if [ "$MODE" = "test" ]; then wanted+=("${TEST_PACKAGES[@]}"); fi
mapfile -t missing < <(missing_of "${wanted[@]}")
# node and npm build the page's asset folder; any node 18 or newer will do.
if ! command -v node >/dev/null 2>&1; then missing+=(nodejs); fi
if ! command -v npm >/dev/null 2>&1; then missing+=(npm); fi
apt_install "${missing[@]}"

if [ "$MODE" = "test" ]; then
  mapfile -t missing < <(missing_of "${SERVICE_PACKAGES[@]}")
  apt_install_no_service "${missing[@]}"
fi

# The page's libraries, at the versions the committed lock file pins.
if [ -f "$ROOT/web/package-lock.json" ]; then
  stamp="$ROOT/web/node_modules/.package-lock.json"
  if [ ! -f "$stamp" ] || [ "$ROOT/web/package-lock.json" -nt "$stamp" ]; then
    (cd "$ROOT/web" && npm ci --no-audit --no-fund --loglevel=error)
  fi
fi
