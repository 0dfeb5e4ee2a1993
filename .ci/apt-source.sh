# shellcheck shell=bash
# The machine's own Debian bookworm package source, as its apt configuration names it.
# Usage: source .ci/apt-source.sh; pelu_apt_source [APT_DIR]
#   Prints the URI of the first enabled "deb" source of suite bookworm with component main, from
#   APT_DIR/sources.list.d/*.sources (deb822), APT_DIR/sources.list, then
#   APT_DIR/sources.list.d/*.list (one-line form). APT_DIR defaults to /etc/apt. Fails, printing
#   nothing, when none serves it. Only URIs that debootstrap can fetch from count.

# True when the whitespace-separated list $1 holds the word $2.
pelu_apt_has_word() {
  local -a words
  local w
  read -r -a words <<<"$1"
  for w in "${words[@]}"; do [ "$w" = "$2" ] && return 0; done
  return 1
}

# By its scheme: debootstrap fetches over http and https or reads a local folder.
pelu_apt_fetchable() {
  [[ "$1" == *:/* ]] || return 1
  case "${1%%:*}" in http|https|file) return 0 ;; esac
  return 1
}

# deb822: stanzas apart by blank lines, "Field: value" with continuation lines indented,
# field names in any case, "#" lines ignored.
pelu_apt_source_deb822() {
  local file="$1" line field="" value types="" uris="" suites="" comps="" enabled="yes" u
  local -a list
  # Blank lines after the file end its last stanza, with or without a final newline.
  while IFS= read -r line || [ -n "$line" ]; do
    line="${line%$'\r'}"
    case "$line" in
      '#'*) continue ;;
      [[:space:]]*[![:space:]]*)
        # A continuation adds to the field before it.
        case "$field" in
          types) types+=" ${line}" ;;
          uris) uris+=" ${line}" ;;
          suites) suites+=" ${line}" ;;
          components) comps+=" ${line}" ;;
        esac
        continue ;;
      *[![:space:]]*)
        field="${line%%:*}"
        field="${field,,}"
        value="${line#*:}"
        case "$field" in
          types) types="$value" ;;
          uris) uris="$value" ;;
          suites) suites="$value" ;;
          components) comps="$value" ;;
          enabled) enabled="${value//[[:space:]]/}"; enabled="${enabled,,}" ;;
        esac
        continue ;;
    esac
    # A blank line: the stanza is complete.
    case "$enabled" in no|false|off|without|disable) enabled=no ;; esac
    if [ "$enabled" != no ] && pelu_apt_has_word "$types" deb &&
       pelu_apt_has_word "$suites" bookworm && pelu_apt_has_word "$comps" main; then
      read -r -a list <<<"$uris"
      for u in "${list[@]}"; do
        if pelu_apt_fetchable "$u"; then echo "$u"; return 0; fi
      done
    fi
    field="" types="" uris="" suites="" comps="" enabled="yes"
  done < <(cat "$file"; printf '\n\n')
  return 1
}

# One-line form: deb [options] URI SUITE COMPONENT...; "#" starts a comment.
pelu_apt_source_list() {
  local file="$1" line
  local -a w
  while IFS= read -r line || [ -n "$line" ]; do
    line="${line%%#*}"
    # Options in brackets may hold spaces.
    if [[ "$line" =~ ^[[:space:]]*deb[[:space:]]+\[[^]]*\](.*)$ ]]; then
      line="deb ${BASH_REMATCH[1]}"
    fi
    read -r -a w <<<"$line"
    if [ "${#w[@]}" -ge 4 ] && [ "${w[0]}" = deb ] && [ "${w[2]}" = bookworm ] &&
       pelu_apt_has_word "${w[*]:3}" main && pelu_apt_fetchable "${w[1]}"; then
      echo "${w[1]}"
      return 0
    fi
  done <"$file"
  return 1
}

# The files the lookup reads, in its order, one a line.
pelu_apt_source_files() {
  local dir="${1:-/etc/apt}" f
  for f in "$dir"/sources.list.d/*.sources "$dir/sources.list" "$dir"/sources.list.d/*.list; do
    [ -f "$f" ] && echo "$f"
  done
  return 0
}

pelu_apt_source() {
  local f
  while IFS= read -r f; do
    case "$f" in
      *.sources) pelu_apt_source_deb822 "$f" && return 0 ;;
      *) pelu_apt_source_list "$f" && return 0 ;;
    esac
  done < <(pelu_apt_source_files "${1:-/etc/apt}")
  return 1
}
