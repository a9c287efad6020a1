#!/usr/bin/env bash
# Installs what is missing of one of two sets of Debian packages:
#   tools/install-deps.sh demo   what `make run` needs: build the launcher, the test shard and the
#                                stand-in client, and run the demo
#   tools/install-deps.sh [all]  that and what the test suites, probes, fuzz targets, benches and
#                                the Windows layer's build under Wine need (`make build`, `make test`)
# Idempotent and non-interactive: safe to run on every `make`.
set -euo pipefail

demo_packages=(
  build-essential cmake pkg-config ninja-build
  libcurl4-openssl-dev libssl-dev nlohmann-json3-dev libfmt-dev
  libzip-dev libzstd-dev libbz2-dev zlib1g-dev
  libcpp-httplib-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev libayatana-appindicator3-dev
  # The demo's token key (openssl), its game files (python3), its lock (flock), the page's npm
  # packages over HTTPS (nodejs, npm, ca-certificates).
  openssl python3 util-linux ca-certificates
  nodejs npm
)
test_packages=(
  libgtest-dev libgmock-dev
  xvfb xdotool x11-utils imagemagick
  python3-gi gir1.2-glib-2.0 dbus-daemon
  zip unzip libarchive-tools
  procps mount
  chromium
  g++-mingw-w64-x86-64-posix googletest wine wine64
  libclang-rt-14-dev
  desktop-file-utils
)

case ${1:-all} in
  demo) packages=("${demo_packages[@]}") ;;
  all) packages=("${demo_packages[@]}" "${test_packages[@]}") ;;
  *) echo "usage: tools/install-deps.sh [demo|all]" >&2; exit 2 ;;
esac

# One query for all of them: it runs on every `make`.
declare -A installed=()
while read -r name status; do
  [[ $status == 'install ok installed' ]] && installed[$name]=1
done < <(dpkg-query -W -f='${Package} ${Status}\n' "${packages[@]}" 2>/dev/null || true)
missing=()
for p in "${packages[@]}"; do
  [[ -n ${installed[$p]:-} ]] || missing+=("$p")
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
