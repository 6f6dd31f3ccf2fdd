#!/usr/bin/env bash
# Installs the Debian packages that the build needs, when any is missing: the
# native tools and libraries (clang and its libFuzzer for the fuzzers,
# clang-format for scripts/check-format.sh), and for the 32-bit x86 build
# (build-m32/, see cmake/i386-linux-gnu.cmake) the multilib compiler and the
# i386 packages of the libraries it links. Does nothing, and asks no registry,
# when everything is there. Runs apt-get as root (or through sudo). With
# --peers it installs instead the peers of the speed comparison, and nothing
# else (see their block below).
set -euo pipefail

packages=(cmake ninja-build g++ pkg-config libicu-dev libffi-dev nlohmann-json3-dev
          libgtest-dev libgmock-dev libbenchmark-dev
          clang libclang-rt-14-dev clang-format)
# The 32-bit build: headers and nlohmann-json are shared with the native
# tree, pkg-config is the native one pointed at the i386 tree, and benchmarks
# are not built there. These libraries are Multi-Arch "same" and co-install
# beside their amd64 packages; apt may lift an amd64 sibling (libc6, ...) to
# the version of its i386 package.
packages_i386=(g++-multilib libicu-dev:i386 libffi-dev:i386 libgtest-dev:i386 libgmock-dev:i386)

installed() {
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"
}

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
# Other builds on the machine may hold the package lock for a while.
apt=($sudo apt-get -qq -o DPkg::Lock::Timeout=600)
updated=false

# Installs the missing ones of the packages named; returns 1 when apt-get
# fails or its plan would take any installed package away.
install_missing() {
  local missing=()
  for p in "$@"; do
    installed "$p" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "installing: ${missing[*]}" >&2
  if ! $updated; then
    "${apt[@]}" update || return 1
    updated=true
  fi
  local plan removed
  plan="$("${apt[@]}" -s install --no-install-recommends "${missing[@]}")" || return 1
  if removed="$(grep '^Remv ' <<<"$plan")"; then
    echo "install-deps: installing ${missing[*]} would remove packages; not done:" >&2
    echo "$removed" >&2
    return 1
  fi
  "${apt[@]}" install -y --no-install-recommends "${missing[@]}"
}

# The comparison's peers, never needed to build, test or use the plug-in: the
# C and C++ libraries that bench/compare_peers.cpp times against our methods
# and the Python modules that bench/compare.py times itself, installed only on
# request. The benchmark build leaves compare_peers out while any is missing.
if [ "${1:-}" = "--peers" ]; then
  packages_peers=(libxml2-dev libgmime-3.0-dev libssl-dev libsodium-dev libcurl4-openssl-dev
                  libfmt-dev libicu-dev pkg-config python3 python3-jellyfish python3-levenshtein)
  install_missing "${packages_peers[@]}" || exit 1
  exit 0
fi
case "${1:-}" in
  "" | --arm64) ;;
  *) echo "install-deps: unknown option $1 (--peers or --arm64)" >&2; exit 1 ;;
esac

install_missing "${packages[@]}" || exit 1

# ---- The aarch64 build (build-arm64/) -----------------------------------------
# clang cross-compiles (--target=aarch64-linux-gnu, linked by lld) against the
# arm64 packages of the libraries and of the C++ library; qemu-user runs the
# results. Debian's g++-aarch64-linux-gnu is not used: apt would remove
# g++-multilib, which the 32-bit build needs, to install it. The arm64
# libraries are Multi-Arch "same" and co-install beside the amd64 and i386
# ones.
if [ "${1:-}" = "--arm64" ]; then
  packages_arm64=(lld binutils-aarch64-linux-gnu qemu-user libstdc++-12-dev:arm64
                  libicu-dev:arm64 libffi-dev:arm64 libgtest-dev:arm64 libgmock-dev:arm64)
  arm64_ready=true
  if ! grep -qx arm64 <<<"$(dpkg --print-foreign-architectures)"; then
    echo "adding the arm64 architecture" >&2
    $sudo dpkg --add-architecture arm64 && updated=false || arm64_ready=false
  fi
  if ! { $arm64_ready && install_missing "${packages_arm64[@]}"; }; then
    echo "install-deps: the arm64 packages for the aarch64 build could not be installed" >&2
    exit 3
  fi
  exit 0
fi

# Without the i386 packages only the 32-bit build cannot run; scripts/test.sh
# then says so and skips it, rather than failing the native builds too.
i386_ready=true
if ! grep -qx i386 <<<"$(dpkg --print-foreign-architectures)"; then
  echo "adding the i386 architecture" >&2
  $sudo dpkg --add-architecture i386 && updated=false || i386_ready=false
fi
if ! { $i386_ready && install_missing "${packages_i386[@]}"; }; then
  echo "install-deps: the i386 packages for the 32-bit build could not be installed" >&2
  exit 3
fi
