#!/usr/bin/env bash
# Builds the installed SUNDIALS version from Debian's own source package, with
# optimisation, into a per-machine cache that the host's build looks in first.
#
# Debian's SUNDIALS libraries are compiled without optimisation (its
# packaging replaces the compiler flags), and CVODE's vector operations are a
# third of a run's time. The same source at -O3 gives the same numbers (no
# fused multiply-add contraction, no instruction set beyond the baseline) in
# much less time. Only CVODE, CVODES (the same integrator with forward
# sensitivities, for the fit's Jacobian), the serial vector and the dense and
# KLU solvers are built.
#
# The source comes through deb-src entries derived from the machine's own
# configured apt sources, read into a private list folder: the system's apt
# configuration is left as it is. Once built, the cache is reused; a cache
# built before CVODES joined the set is built again. When the source cannot
# be had, the build falls back to the installed libraries and says so.
#
#   cmake/build_sundials.sh [PREFIX]     default: the prefix printed by --prefix
#   cmake/build_sundials.sh --prefix     prints the cache folder
#   cmake/build_sundials.sh --built      succeeds when the cache is built
set -euo pipefail

cache_root=${XDG_CACHE_HOME:-$HOME/.cache}/nerola
# The installed version, or the one apt would install: the source build needs
# no binary package of SUNDIALS (Debian's pulls in MPI, PETSc, hypre and a
# Fortran compiler), only the fallback does.
version=$(dpkg-query -W -f='${Version}' libsundials-dev 2>/dev/null || true)
if [ -z "$version" ]; then
  version=$(apt-cache policy libsundials-dev 2>/dev/null | sed -n 's/^ *Candidate: *//p')
  [ "$version" = "(none)" ] && version=
fi
if [ -z "$version" ]; then
  echo "build_sundials: apt knows no libsundials-dev (run apt-get update)" >&2
  exit 1
fi
upstream=${version%%+*}
default_prefix=$cache_root/sundials-$upstream-optimised
if [ "${1:-}" = "--prefix" ]; then
  echo "$default_prefix"
  exit 0
fi
# The integrators the cache must hold; the stamp lists them, so a cache that
# lacks one of them is built again.
integrators="cvode cvodes"
built() { [ -f "$1/.built-from-$version" ] && [ "$(cat "$1/.built-from-$version")" = "$integrators" ]; }
if [ "${1:-}" = "--built" ]; then
  built "$default_prefix"
  exit
fi
prefix=${1:-$default_prefix}
stamp=$prefix/.built-from-$version
if built "$prefix"; then
  exit 0
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/parts" "$work/lists/partial"

# deb-src twins of the configured deb sources (deb822 files and one-line lists).
for f in /etc/apt/sources.list.d/*.sources; do
  [ -f "$f" ] || continue
  sed -e 's/^Types:.*\bdeb\b.*$/Types: deb-src/' "$f" >"$work/parts/$(basename "$f")"
done
for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
  [ -f "$f" ] || continue
  sed -n -e 's/^[[:space:]]*deb[[:space:]]/deb-src /p' "$f" >"$work/parts/$(basename "$f").list"
done
apt_private=(-o Dir::Etc::SourceList=/dev/null -o "Dir::Etc::SourceParts=$work/parts"
  -o "Dir::State::Lists=$work/lists" -o APT::Sandbox::User=root)

fallback() {
  echo "build_sundials: WARNING: $1; the build uses Debian's unoptimised SUNDIALS (libsundials-dev)" >&2
  exit 0
}

echo "Building SUNDIALS $upstream with optimisation into $prefix (once per machine)"
apt-get -q "${apt_private[@]}" update >"$work/apt.log" 2>&1 ||
  fallback "the source lists could not be read (see apt-get update)"
(cd "$work" && apt-get -q "${apt_private[@]}" source --download-only "sundials=$version" \
  >>"$work/apt.log" 2>&1) || fallback "the source package sundials=$version could not be fetched"

# Only the upstream tarball is needed, unpacked with tar (xz): no dpkg-source,
# so no dpkg-dev and Perl's modules to install.
tarball=$(ls "$work"/sundials_*.orig.tar.* | head -n 1)
mkdir -p "$work/src"
tar -xf "$tarball" -C "$work/src" --strip-components=1 ||
  fallback "the source tarball $(basename "$tarball") could not be unpacked (is xz-utils installed?)"

multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || gcc -print-multiarch)
cmake -S "$work/src" -B "$work/build" -G Ninja \
  -DCMAKE_BUILD_TYPE=Release \
  "-DCMAKE_C_FLAGS_RELEASE=-O3 -DNDEBUG -ffp-contract=off" \
  "-DCMAKE_INSTALL_PREFIX=$prefix" \
  -DCMAKE_INSTALL_LIBDIR=lib \
  -DBUILD_SHARED_LIBS=ON -DBUILD_STATIC_LIBS=OFF \
  -DBUILD_ARKODE=OFF -DBUILD_CVODE=ON -DBUILD_CVODES=ON \
  -DBUILD_IDA=OFF -DBUILD_IDAS=OFF -DBUILD_KINSOL=OFF \
  -DBUILD_FORTRAN_MODULE_INTERFACE=OFF \
  -DEXAMPLES_ENABLE_C=OFF -DEXAMPLES_ENABLE_CXX=OFF -DEXAMPLES_INSTALL=OFF \
  -DSUNDIALS_INDEX_SIZE=64 \
  -DENABLE_KLU=ON -DKLU_INCLUDE_DIR=/usr/include/suitesparse \
  "-DKLU_LIBRARY_DIR=/usr/lib/$multiarch" >"$work/configure.log" 2>&1 ||
  { cat "$work/configure.log" >&2; fallback "SUNDIALS could not be configured"; }
cmake --build "$work/build" -j "${JOBS:-$(nproc)}" >"$work/build.log" 2>&1 ||
  { tail -n 30 "$work/build.log" >&2; fallback "SUNDIALS could not be built"; }
# Installed beside the old cache and swapped in, so builds that use it see
# the old or the new one, never a half-installed one.
rm -rf "$prefix.new"
cmake --install "$work/build" --prefix "$prefix.new" >/dev/null 2>&1
echo "$integrators" >"$prefix.new/.built-from-$version"
rm -rf "$prefix.old"
[ -d "$prefix" ] && mv "$prefix" "$prefix.old"
mv "$prefix.new" "$prefix"
rm -rf "$prefix.old"
echo "SUNDIALS $upstream (optimised) is in $prefix"
