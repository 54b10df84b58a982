#!/usr/bin/env bash
# Runs clang-tidy (.clang-tidy) over the project's sources with the compile commands of a build:
#   scripts/tidy.sh [build-dir] [file-regex]   (default: the sources of the programs and libraries;
#   the tests too with '^(frame|server|host|Pkg_vnd08500|Cli_vnd[0-9]+|tests)/.*\.cpp$')
# The build directory (default build/, as scripts/setup.sh makes it) must be configured and
# built once, so that the generated headers exist. Exits non-zero when anything is reported.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-${VND_BUILD_DIR:-$here/build}}
filter=${2:-'^(frame|server|host|Pkg_vnd08500|Cli_vnd[0-9]+)/.*\.cpp$'}
tidy=$(command -v clang-tidy-14 || command -v clang-tidy)
[ -f "$build/compile_commands.json" ] || { echo "tidy: $build/compile_commands.json is missing (scripts/setup.sh)" >&2; exit 2; }
cd "$here"
mapfile -t files < <(python3 - "$build/compile_commands.json" "$here" "$filter" <<'PY'
import json, os, re, sys
db, root, rx = sys.argv[1], sys.argv[2], re.compile(sys.argv[3])
seen = set()
for e in json.load(open(db)):
    f = os.path.relpath(os.path.join(e["directory"], e["file"]), root)
    if f not in seen and rx.search(f) and "_autogen" not in f:
        seen.add(f)
        print(f)
PY
)
echo "tidy: ${#files[@]} files" >&2
# Run from the source root so that the header filter matches paths relative to it.
out=$(mktemp)
trap 'rm -f "$out"' EXIT
printf '%s\n' "${files[@]}" | xargs -P "${VND_JOBS:-6}" -n 4 "$tidy" -p "$build" --quiet 2>/dev/null >"$out" || true
# Each finding once (a header's finding is reported by every source that includes it).
findings=$(grep -E '^[^ ].*: (warning|error): ' "$out" | sed "s|^$here/||" | sort -u || true)
if [ -n "$findings" ]; then
  echo "$findings"
  echo "tidy: $(echo "$findings" | wc -l) findings" >&2
  exit 1
fi
echo "tidy: clean" >&2
