# What the scripts beside this file share. Sourcing it moves to the root of the project.
# shellcheck shell=bash
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
export PYTHONDONTWRITEBYTECODE=1

as_root() {
    if ((EUID == 0)); then "$@"; else sudo "$@"; fi
}

# Prints the packages of the given groups that are not installed.
missing_packages() {
    local group packages package installed
    installed=$(dpkg-query --show --showformat '${db:Status-Status} ${Package} ${Package}:${Architecture} \n' |
        grep '^installed ')
    while read -r group packages; do
        [[ " $* " == *" $group "* ]] || continue
        for package in $packages; do
            [[ $installed == *" $package "* ]] || echo "$package"
        done
    done <scripts/packages.txt
}

# The tests start servers of their own, so the stand-ins in no_services keep the packages' from being enabled or started.
install_packages() {
    local missing
    mapfile -t missing < <(missing_packages "$@")
    ((${#missing[@]} > 0)) || return 0

    echo "Installing ${missing[*]}"
    local path=$PWD/scripts/no_services:/usr/sbin:/usr/bin:/sbin:/bin
    local quietly=(env DEBIAN_FRONTEND=noninteractive "PATH=$path")
    local apt=(apt-get -qq -o "DPkg::Path=$path" -o DPkg::Lock::Timeout=300 -o Acquire::Retries=3)
    [[ ${missing[*]} != *:i386* ]] || as_root dpkg --add-architecture i386
    as_root "${apt[@]}" update || echo "Some package lists could not be refreshed; trying with the others."
    # These two finish what an interrupted run left half done.
    as_root "${quietly[@]}" dpkg --configure --pending || as_root "${quietly[@]}" "${apt[@]}" --fix-broken install
    as_root "${quietly[@]}" "${apt[@]}" install --no-install-recommends "${missing[@]}"
}

# build <preset> [<target>...]
build() {
    local preset=$1
    shift
    echo "Building $preset"
    cmake --preset "$preset" --log-level=WARNING >/dev/null
    cmake --build --preset "$preset" --target "${@:-all}" -- -k 0
}

# Runs a Python program that drives the optimised x64 DLL against the tests' servers, and stops Wine afterwards.
run_with_dll() {
    wine=(cmake/wine.sh "$PWD/build/wine/optimised")
    trap '"${wine[@]}" --stop' EXIT
    echo "Registering build/x64/kivSFTP.dll"
    "${wine[@]}" regsvr32 /s "Z:$PWD/build/x64/kivSFTP.dll"
    PYTHONPATH=$PWD/tests/peers:$PWD/tests/shipped /usr/bin/python3 "$@"
}
