#!/usr/bin/env bash
# Builds a static libcrypto for Windows from Debian's source package, because Debian ships none for MinGW.
# Usage: build_libcrypto.sh <folder> <x64|x86>. Leaves lib/ and include/ in <folder>/<x64|x86>.
set -euo pipefail

deps=$1
arch=$2

# Uses apt's signature checks, but with private lists, so that the machine's own stay as they are.
fetch_source() {
    local apt=$deps/apt
    rm -rf "$apt"
    mkdir -p "$apt"/{sources,lists/partial,cache}
    if [[ -f /etc/apt/sources.list.d/debian.sources ]]; then
        sed 's/^Types:.*/Types: deb-src/' /etc/apt/sources.list.d/debian.sources >"$apt/sources/debian.sources"
    else
        sed -n 's/^deb /deb-src /p' /etc/apt/sources.list >"$apt/sources/debian.list"
    fi
    local options=(-qq -o Dir::Etc::sourcelist=/dev/null -o "Dir::Etc::sourceparts=$apt/sources"
        -o "Dir::State::lists=$apt/lists" -o "Dir::Cache=$apt/cache" -o "APT::Sandbox::User=$(id -un)"
        -o Acquire::Retries=3)
    apt-get "${options[@]}" update
    (cd "$apt" && apt-get "${options[@]}" source --download-only --tar-only openssl)
    mv "$apt"/openssl_*.orig.tar.gz "$deps/openssl.tar.gz"
    rm -rf "$apt"
}

# The result is moved into place last, so that an interrupted build is never taken for a finished one.
build() {
    local work=$deps/$arch.partial target=mingw64 prefix=x86_64-w64-mingw32-
    [[ $arch == x64 ]] || target=mingw prefix=i686-w64-mingw32-
    rm -rf "$work"
    mkdir -p "$work/source" "$work/result"/{lib,include/openssl}
    cd "$work/source"
    tar --extract --strip-components=1 --file "$deps/openssl.tar.gz"
    ./Configure "$target" "--cross-compile-prefix=$prefix" no-shared no-tests no-dso no-engine no-module \
        no-autoload-config no-pinshared no-sock no-ui-console enable-rc5 -Wno-array-bounds
    make --silent build_generated
    make --silent "-j$(nproc)" libcrypto.a
    cp libcrypto.a "$work/result/lib"
    cp include/openssl/*.h "$work/result/include/openssl"
    mv "$work/result" "$deps/$arch"
    rm -rf "$work"
}

# Several presets may be configured at once, and they share this folder.
mkdir -p "$deps"
exec {arch_lock}>"$deps/$arch.lock"
flock "$arch_lock"
[[ ! -d $deps/$arch ]] || exit 0

exec {source_lock}>"$deps/source.lock"
flock "$source_lock"
[[ -f $deps/openssl.tar.gz ]] || fetch_source
flock --unlock "$source_lock"

build
