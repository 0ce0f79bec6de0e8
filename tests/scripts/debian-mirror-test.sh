#!/usr/bin/env bash
# Checks scripts/debian-mirror against sample apt configurations (in
# tests/scripts/debian-mirror/<case>), the trixie source line that
# scripts/install-deps builds from it or from LARIMO_DEBIAN_MIRROR (without
# running apt), and that the project's files name no real host.
set -uo pipefail
unset LARIMO_DEBIAN_MIRROR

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

# Sample directory (or 'empty': an empty one) | LARIMO_DEBIAN_MIRROR (unset
# when blank) | mirror of the trixie source, or '-' for: no source, and a
# message. debian-mirror itself is checked on the rows without the variable.
cases=(
  "oneline          |                                  | http://127.0.0.1:3142/debian"
  "deb822           |                                  | file:/srv/mirror"
  "order            |                                  | ftp://mirror.example.invalid/debian"
  "bookworm-default |                                  | http://archive.example/debian"
  "mirror-list      |                                  | https://mirror-1.example/debian"
  "inline-key       |                                  | http://archive.example/debian"
  "key-fingerprint  |                                  | http://archive.example/debian"
  "none             |                                  | -"
  "empty            |                                  | -"
  "none             | http://override.example/debian// | http://override.example/debian"
  "oneline          | file:///srv/override/            | file:///srv/override"
  "none             | http://override.example/debian [trusted=yes] | -"
  "none             | rsync://override.example/debian  | -"
)

for c in "${cases[@]}"; do
  IFS='|' read -r name mirror want <<<"$c"
  read -r name <<<"$name"; read -r mirror <<<"$mirror"; read -r want <<<"$want"
  dir="$samples/$name"; [ "$name" = empty ] && dir="$tmp/empty"

  if [ -z "$mirror" ]; then
    out="$("$root/scripts/debian-mirror" "$dir" 2>"$tmp/err")"; rc=$?
    err="$(cat "$tmp/err")"
    if [ "$want" = "-" ]; then
      check "debian-mirror $name fails" "1:" "$rc:$out"
      check "debian-mirror $name says why" "yes" "$(grep -qF "$nomirror" <<<"$err" && echo yes || echo "no: $err")"
    else
      check "debian-mirror $name" "0:$want:" "$rc:$out:$err"
    fi
    label="install-deps $name"
  else
    label="install-deps $name, LARIMO_DEBIAN_MIRROR='$mirror'"
  fi

  out="$(LARIMO_DEBIAN_MIRROR="$mirror" "$root/scripts/install-deps" --print-trixie-source "$dir" 2>"$tmp/err")"; rc=$?
  err="$(grep '^install-deps: ' "$tmp/err")"
  if [ "$want" = "-" ]; then
    # The message names the way out, and why apt's configuration did not do.
    check "$label fails" "yes" "$( [ $rc -ne 0 ] && [ -z "$out" ] && grep -q 'LARIMO_DEBIAN_MIRROR' <<<"$err" \
      && { [ -n "$mirror" ] || grep -qF "$nomirror" <<<"$err"; } && echo yes || echo "no (rc $rc): $out $err")"
  else
    check "$label" "0:deb [$keyring] $want trixie main" "$rc:$out"
  fi
done

# The install scripts name no network address of their own.
check "no address in the install scripts" "" \
  "$(grep -nE '[A-Za-z]+://' "$root/scripts/install-deps" "$root/scripts/debian-mirror")"

# Every address in the project's files names a reserved host (the tracked
# files of a checkout, else the scripts and tests).
cd "$root" || exit 1
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -d '' files < <(git ls-files -z)
else
  mapfile -d '' files < <(find scripts tests -type f -print0)
fi
check "only reserved hosts in the project's files" "" "$(
  grep -IsoHE "[A-Za-z][A-Za-z0-9+.-]*://[^/[:space:]\"'<>)]*" "${files[@]}" \
    | sed -E 's#^([^:]*):[^:]*://([^@]*@)?#\1 #; s#:[0-9]*$##' \
    | grep -vE ' (localhost|127\.0\.0\.1|[A-Za-z0-9.-]*\.(example|invalid|test|localhost))?$' | sort -u)"

[ "$failures" -eq 0 ] && echo "all passed" || echo "$failures failed"
[ "$failures" -eq 0 ]
