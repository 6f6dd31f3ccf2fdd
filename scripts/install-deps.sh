#!/usr/bin/env bash
# Installs the Debian packages that the build needs, when any is missing: the
# native tools and libraries, and for the 32-bit x86 build (build-m32/, see
# cmake/i386-linux-gnu.cmake) the multilib compiler and the i386 packages of
# the libraries it links. Does nothing, and asks no registry, when everything
# is there. Runs apt-get as root (or through sudo).
set -euo pipefail

packages=(cmake ninja-build g++ pkg-config libicu-dev libffi-dev nlohmann-json3-dev
          libcli11-dev libgtest-dev libgmock-dev libbenchmark-dev)
# The 32-bit build: headers, nlohmann-json and CLI11 are shared with the native
# tree, pkg-config is the native one pointed at the i386 tree, and benchmarks
# are not built there. These libraries are Multi-Arch "same" and co-install
# beside their amd64 packages; apt may lift an amd64 sibling (libc6, ...) to
# the version of its i386 package.
packages_i386=(g++-multilib libicu-dev:i386 libffi-dev:i386 libgtest-dev:i386 libgmock-dev:i386)

installed() {
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"
}

add_i386=false
foreign="$(dpkg --print-foreign-architectures)"
grep -qx i386 <<<"$foreign" || add_i386=true
missing=()
for p in "${packages[@]}" "${packages_i386[@]}"; do
  installed "$p" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && ! $add_i386 && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
# Other builds on the machine may hold the package lock for a while.
apt=($sudo apt-get -qq -o DPkg::Lock::Timeout=600)
if $add_i386; then
  echo "adding the i386 architecture" >&2
  $sudo dpkg --add-architecture i386
fi
[ ${#missing[@]} -eq 0 ] && exit 0

echo "installing: ${missing[*]}" >&2
"${apt[@]}" update
# Refuse a plan that would take any installed package away.
plan="$("${apt[@]}" -s install --no-install-recommends "${missing[@]}")"
if removed="$(grep '^Remv ' <<<"$plan")"; then
  echo "install-deps: installing ${missing[*]} would remove packages; not done:" >&2
  echo "$removed" >&2
  exit 1
fi
"${apt[@]}" install -y --no-install-recommends "${missing[@]}"
