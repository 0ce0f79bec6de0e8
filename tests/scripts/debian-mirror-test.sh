#!/usr/bin/env bash
# Checks scripts/debian-mirror against sample apt configurations (in
# tests/scripts/debian-mirror/<case>), and the trixie source line that
# scripts/install-deps builds from it (without running apt).
set -uo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
samples="$here/debian-mirror"
nomirror="no Debian mirror serving 'main' found in the apt configuration"
keyring="signed-by=/usr/share/keyrings/debian-archive-keyring.gpg"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
mkdir "$tmp/empty"

failures=0
check() { # name, expected, actual
  if [ "$2" = "$3" ]; then echo "ok   $1"; else echo "FAIL $1: expected [$2], got [$3]"; failures=$((failures + 1)); fi
}

# Sample directory (or 'empty': an empty one) -> mirror printed, or '-' for:
# exits non-zero with a message.
cases=(
  "oneline      http://127.0.0.1:3142/debian"
  "deb822       file:/srv/mirror"
  "order        ftp://mirror.example.invalid/debian"
  "this-machine http://deb.debian.org/debian"
  "none         -"
  "empty        -"
)

for c in "${cases[@]}"; do
  read -r name want <<<"$c"
  dir="$samples/$name"; [ "$name" = empty ] && dir="$tmp/empty"
  out="$("$root/scripts/debian-mirror" "$dir" 2>"$tmp/err")"; rc=$?
  err="$(cat "$tmp/err")"
  if [ "$want" = "-" ]; then
    check "debian-mirror $name fails" "1:" "$rc:$out"
    check "debian-mirror $name says why" "yes" "$(grep -qF "$nomirror" <<<"$err" && echo yes || echo "no: $err")"
  else
    check "debian-mirror $name" "0:$want:" "$rc:$out:$err"
  fi
done

# install-deps writes the mirror found into its private trixie source.
out="$("$root/scripts/install-deps" --print-trixie-source "$samples/oneline" 2>&1)"; rc=$?
check "install-deps trixie source" "0:deb [$keyring] http://127.0.0.1:3142/debian trixie main" "$rc:$out"
out="$("$root/scripts/install-deps" --print-trixie-source "$samples/none" 2>&1)"; rc=$?
check "install-deps without a mirror fails" "yes" \
  "$( [ $rc -ne 0 ] && grep -q "^install-deps: .*$nomirror" <<<"$out" && echo yes || echo "no (rc $rc): $out")"

# The install scripts name no network address of their own.
check "no address in the install scripts" "" \
  "$(grep -nE '[A-Za-z]+://' "$root/scripts/install-deps" "$root/scripts/debian-mirror")"

[ "$failures" -eq 0 ] && echo "all passed" || echo "$failures failed"
[ "$failures" -eq 0 ]
