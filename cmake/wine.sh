#!/usr/bin/env bash
# Runs a Windows program in a private Wine prefix, which is made on first use.
# Usage: wine.sh <prefix> <program> [<argument>...]
#        wine.sh <prefix> --stop
set -euo pipefail

export WINEPREFIX=$1
shift
export WINEDEBUG=${WINEDEBUG:--all} LC_ALL=C.UTF-8
# Without the debugger a crash ends the program instead of waiting for someone to look at it.
export WINEDLLOVERRIDES='mscoree,mshtml,winedbg.exe,winemenubuilder.exe=d'
unset DISPLAY WINEARCH

# The "wine" wrapper prefers the 32-bit loader even on a kernel that cannot run it.
wine=/usr/lib/wine/wine64
server=/usr/lib/wine/wineserver64
linger_seconds=20

stop() {
    "$server" --kill || true
    "$server" --wait
}

# Names the loaders present, so that a prefix made before the 32-bit one was installed is made again.
loaders() {
    echo /usr/lib/wine/wine*
}

create() {
    stop
    find "$WINEPREFIX" -mindepth 1 -delete
    "$wine" wineboot --init
    # Without a display, no window can be made unless the null driver is chosen.
    "$wine" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f
    "$server" --wait
    loaders >"$WINEPREFIX/ready"
}

start() {
    "$server" "--persistent=$linger_seconds"
    "$wine" cmd /c exit
}

prepare() {
    [[ -f $WINEPREFIX/ready && $(<"$WINEPREFIX/ready") == "$(loaders)" ]] || create
    "$server" --kill=0 || start
}

mkdir -p "$WINEPREFIX"
exec {lock}>"$WINEPREFIX.lock"
flock "$lock"
if [[ $1 == --stop ]]; then
    stop
    exit
fi
# Wine's background processes outlive this script: they must inherit neither the lock nor the caller's pipes.
prepare </dev/null &>>"$WINEPREFIX.log" {lock}>&-
exec {lock}>&-
exec "$wine" "$@"
