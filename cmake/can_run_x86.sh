#!/usr/bin/env bash
# Succeeds if the kernel runs 32-bit programs. Some answer every one of them with "Exec format error".
set -euo pipefail

probe=$(mktemp)
trap 'rm -f "$probe" "$probe.o"' EXIT
as --32 -o "$probe.o" <<'END'
.globl _start
_start: mov $1, %eax; xor %ebx, %ebx; int $0x80
END
ld -m elf_i386 -o "$probe" "$probe.o"
"$probe" 2>/dev/null
