#!/usr/bin/env bash
# The documents' examples run as written on a 2-CPU machine: every line of
# a ```sh block of each DOCUMENT runs, in the order written, in one empty
# folder whose build/release holds the programs of BUILD-FOLDER (and is on
# PATH), as the README's set-up leaves them. Each example must bound its
# run itself (--seconds, --passes) or read a file, pin vexmor to no CPU
# past 1, end with status 0 and leave each file it names; its bounds are
# cut to 4 seconds and 3 passes, to keep the test short.
#   readme_examples_test.sh BUILD-FOLDER DOCUMENT...
# Exit status 77 (skipped) where the machine has no pseudo-terminal for
# --run, said on one line.
set -euo pipefail
build=$(cd "$1" && pwd)
shift

fail() {
  printf 'readme_examples_test: %s\n' "$*" >&2
  exit 1
}

# The lines of a document's ```sh blocks.
examples() {
  awk '/^```sh$/ { inside = 1; next }
       /^```/ { inside = 0 }
       inside && NF { print }' "$1"
}

# Every file an example names for vexmor-log to write, and its redirection.
named_files() {
  local -a words
  read -r -a words <<<"$1"
  local i
  for ((i = 0; i < ${#words[@]} - 1; i++)); do
    case ${words[i]} in
    --csv | --svg | --save | --textfile | '>')
      [ "${words[i + 1]}" = - ] || printf '%s\n' "${words[i + 1]}"
      ;;
    esac
  done
}

# --run needs a pseudo-terminal; script(1) opens one the same way.
has_terminal=1
if ! script -qec true /dev/null </dev/null >/dev/null 2>&1; then
  has_terminal=0
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/build/release"
ln -s "$build/vexmor" "$work/build/release/vexmor"
ln -s "$build/vexmor-log" "$work/build/release/vexmor-log"

count=0
for document in "$@"; do
  mapfile -t lines < <(examples "$document")
  [ ${#lines[@]} -gt 0 ] || fail "$document has no example in a \`\`\`sh block"
  for line in "${lines[@]}"; do
    where="$(basename "$document"): $line"
    [[ $line != *\\ ]] || fail "$where: an example must fit one line"
    if [[ $line =~ taskset\ -c\ ([0-9,-]+) ]]; then
      for cpu in ${BASH_REMATCH[1]//[,-]/ }; do
        [ "$cpu" -le 1 ] || fail "$where: pins to CPU $cpu, which a 2-CPU machine lacks"
      done
    fi
    if [[ $line != *--seconds* && $line != *--passes* && $line != *\<* ]]; then
      fail "$where: runs until Ctrl+C; bound it with --seconds or --passes"
    fi
    if [[ $line == *--run* && $has_terminal -eq 0 ]]; then
      echo "readme_examples_test: no pseudo-terminal here (script -qec true failed): --run's examples cannot run" >&2
      exit 77
    fi
    short=$(sed -E 's/--seconds[ =][0-9.]+/--seconds 4/g; s/--passes[ =][0-9]+/--passes 3/g' <<<"$line")
    status=0
    (cd "$work" && PATH="$work/build/release:$PATH" timeout 120 \
      bash -c "$short" </dev/null >"$work/.out" 2>&1) || status=$?
    if [ $status -ne 0 ]; then
      cat "$work/.out" >&2
      fail "$where: ended with status $status (run as: $short)"
    fi
    while read -r file; do
      [ -s "$work/$file" ] || fail "$where: wrote no $file"
    done < <(named_files "$line")
    count=$((count + 1))
  done
done
echo "readme_examples_test: $count examples ran as written"
