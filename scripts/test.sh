#!/usr/bin/env bash
# Sets up, builds, starts a throw-away PostgreSQL on loopback and runs every test (CTest).
# Database-facing tests run on SQLite and on that PostgreSQL (VND_TEST_PG).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/setup.sh"
build=${VND_BUILD_DIR:-$here/build}
pgdir=$(mktemp -d /tmp/vnd-pg.XXXXXX)
trap '"$here/scripts/pg-test-env.sh" stop "$pgdir"' EXIT
VND_TEST_PG=$("$here/scripts/pg-test-env.sh" start "$pgdir")
export VND_TEST_PG VND_REQUIRE_PG=1
export QT_QPA_PLATFORM=offscreen
cd "$build"
ctest --output-on-failure -j"$(nproc)" "$@"
