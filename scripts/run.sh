#!/usr/bin/env bash
# The main job on the embedded default. Filled in as the host lands.
set -euo pipefail
echo "nothing to run yet" >&2
exit 1
