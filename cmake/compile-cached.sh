#!/bin/sh
# Compiler launcher: "$@" is the cache program followed by the compiler's command line.
# Paths into the build folder are given relative to it, so that the command line (which the cache
# hashes) is the same in every clone; clang's precompiled header arrives as an absolute
# "-include" path that no prefix map rewrites.
# A precompiled header is removed before it is made again: the cache would otherwise hash the old
# one, which differs from build to build, as an input, and miss on every object that uses it.
out=
prev=
for arg do
  shift
  case $arg in
    "$PWD"/*) arg=${arg#"$PWD"/} ;;
  esac
  [ "$prev" = -o ] && out=$arg
  prev=$arg
  set -- "$@" "$arg"
done
case $out in
  *.gch|*.pch) rm -f "$out" ;;
esac
exec "$@"
