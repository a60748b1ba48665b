#!/usr/bin/env bash
# Installs what the build and the tests need on Debian 12, when it is missing.
set -euo pipefail

PACKAGES=(
  build-essential g++ clang cmake ninja-build ccache pkg-config git
  libboost1.81-dev libssl-dev libtomlplusplus-dev libutf8proc-dev libicu-dev
  libargon2-dev libarchive-dev zlib1g-dev libbrotli-dev libpng-dev libre2-dev
  libgumbo-dev libcurl4-openssl-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  tmux openssh-client openssh-server xvfb xauth procps bsdutils vim less htop
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  echo "setup: installing ${missing[*]}"
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

if [ -f "$(dirname "$0")/../web/package-lock.json" ]; then
  (cd "$(dirname "$0")/../web" && npm ci --no-audit --no-fund)
fi
