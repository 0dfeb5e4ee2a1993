#!/usr/bin/env bash
# The fresh-machine check's lookup of the machine's bookworm source, over sample apt folders.
# Usage: apt-source_test.sh REPO
set -u
source "$1/.ci/apt-source.sh"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0

# sample NAME FILE CONTENT: writes FILE (relative to the sample's apt folder) of sample NAME.
sample() {
  mkdir -p "$(dirname "$work/$1/$2")"
  printf '%s' "$3" >"$work/$1/$2"
}

# expect NAME URI: the lookup in sample NAME gives URI, or fails printing nothing when URI is "".
expect() {
  local got rc=0
  got="$(pelu_apt_source "$work/$1")" || rc=$?
  if [ -n "$2" ] && { [ "$rc" -ne 0 ] || [ "$got" != "$2" ]; }; then
    echo "FAIL $1: expected '$2', got '$got' (exit $rc)"
    failures=$((failures + 1))
  elif [ -z "$2" ] && { [ "$rc" -eq 0 ] || [ -n "$got" ]; }; then
    echo "FAIL $1: expected no source, got '$got' (exit $rc)"
    failures=$((failures + 1))
  else
    echo "ok $1"
  fi
}

# deb822: several stanzas, only the last serves bookworm main; of its URIs, the first that
# debootstrap can fetch from. It comes before sources.list.
sample deb822 sources.list.d/debian.sources '# Debian
Types: deb-src
URIs: file:/srv/source-only
Suites: bookworm
Components: main

Types: deb
URIs: file:/srv/switched-off
Suites: bookworm
Components: main
Enabled: no

Types: deb
URIs: file:/srv/security
Suites: bookworm-security
Components: main

types: deb deb-src
uris: mirror+file:/etc/apt/mirrors.txt
 file:/srv/first file:/srv/second
suites: bookworm bookworm-updates
components: contrib
# a comment inside the stanza
 main non-free-firmware'
sample deb822 sources.list 'deb file:/srv/one-line bookworm main
'
expect deb822 file:/srv/first

# A stanza that lacks main, then a file in the next name's order that serves it; no final newline.
sample deb822-next sources.list.d/a.sources $'Types: deb\r\nURIs: file:/srv/a\r\nSuites: bookworm\r\nComponents: contrib\r\n'
sample deb822-next sources.list.d/b.sources 'Types: deb
URIs: file:/srv/b
Suites: bookworm
Components: main'
expect deb822-next file:/srv/b

# The one-line form: comments, a commented-out line, other suites, options in brackets.
sample one-line sources.list '# deb file:/srv/commented bookworm main
deb-src file:/srv/source-only bookworm main
deb file:/srv/updates bookworm-updates main
deb file:/srv/contrib-only bookworm contrib
deb [ arch=amd64 signed-by=/usr/share/keyrings/debian-archive-keyring.gpg ] file:/srv/debian bookworm contrib main # the archive
deb file:/srv/later bookworm main
'
expect one-line file:/srv/debian

# Files apt does not read (renamed to switch them off) do not count; sources.list.d/*.list does.
sample disabled sources.list.d/debian.sources.disabled 'Types: deb
URIs: file:/srv/disabled
Suites: bookworm
Components: main
'
sample disabled sources.list.d/old.list.save 'deb file:/srv/saved bookworm main
'
sample disabled sources.list 'deb file:/srv/other bookworm-backports main
'
sample disabled sources.list.d/debian.list 'deb file:/srv/listed bookworm main
'
expect disabled file:/srv/listed
rm "$work/disabled/sources.list.d/debian.list"
expect disabled ""

# Nothing at all: no folder, and an empty one.
expect none ""
mkdir -p "$work/empty/sources.list.d"
expect empty ""
if [ -n "$(pelu_apt_source_files "$work/empty")" ]; then
  echo "FAIL empty: files listed"
  failures=$((failures + 1))
fi

# The files read are named in lookup order for the message when nothing serves.
files="$(pelu_apt_source_files "$work/disabled" | sed "s|^$work/disabled/||" | tr '\n' ' ')"
if [ "$files" != "sources.list " ]; then
  echo "FAIL files read: got '$files'"
  failures=$((failures + 1))
fi
files="$(pelu_apt_source_files "$work/deb822-next" | sed "s|^$work/deb822-next/||" | tr '\n' ' ')"
if [ "$files" != "sources.list.d/a.sources sources.list.d/b.sources " ]; then
  echo "FAIL files read: got '$files'"
  failures=$((failures + 1))
fi

[ "$failures" -eq 0 ]
