#!/usr/bin/env bash
# Lists the C++ files (tracked, or new and not ignored) that clang-format would
# change under the project's .clang-format, and exits 1 when there is any; 0
# when every file is formatted. With FILE arguments, checks those files only.
# `clang-format -i FILE...` formats them. The style is tuned to Debian 12's
# clang-format (version 14); another version may lay out a few lines otherwise.
set -euo pipefail
cd "$(dirname "$0")/.."

formatter="${CLANG_FORMAT:-clang-format}"
if ! command -v "$formatter" >/dev/null 2>&1; then
  echo "check-format: $formatter not found (Debian package clang-format)" >&2
  exit 2
fi

if [ $# -gt 0 ]; then
  files=("$@")
else
  mapfile -t files < <(git ls-files --cached --others --exclude-standard -- '*.cpp' '*.h' | sort -u)
fi

unformatted=()
for f in "${files[@]}"; do
  [ -f "$f" ] || continue
  if ! "$formatter" --style=file "$f" | cmp -s - "$f"; then
    unformatted+=("$f")
  fi
done

if [ ${#unformatted[@]} -gt 0 ]; then
  printf '%s\n' "${unformatted[@]}"
  echo "check-format: ${#unformatted[@]} file(s) differ from clang-format's layout; clang-format -i FILE... formats them" >&2
  exit 1
fi
echo "check-format: ${#files[@]} file(s), all formatted"
