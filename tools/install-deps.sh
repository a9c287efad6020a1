#!/usr/bin/env bash
# Installs what the build, the tests and the demo need, when it is missing.
# Idempotent and non-interactive: safe to run on every `make`.
set -euo pipefail

packages=(
  build-essential cmake pkg-config ninja-build git
  libgtest-dev libgmock-dev
  libcurl4-openssl-dev libssl-dev nlohmann-json3-dev libfmt-dev
  libzip-dev libzstd-dev libbz2-dev zlib1g-dev
  libcpp-httplib-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev libayatana-appindicator3-dev
  xvfb xdotool x11-utils imagemagick
  python3-gi gir1.2-glib-2.0 dbus-daemon
  zip unzip libarchive-tools openssl procps python3
  util-linux mount ca-certificates
  chromium nodejs npm
  g++-mingw-w64-x86-64-posix googletest wine wine64
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
# Node and npm may come from outside Debian's packages; accept a working pair.
if command -v node >/dev/null && command -v npm >/dev/null; then
  filtered=()
  for p in "${missing[@]}"; do [[ $p == nodejs || $p == npm ]] || filtered+=("$p"); done
  missing=("${filtered[@]}")
fi

if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  sudo_cmd=()
  [[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -q
  "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}" </dev/null
fi
