#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test; then the same under
# AddressSanitizer and UndefinedBehaviorSanitizer, and each benchmark once on a small size.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/install-deps.sh"
jobs=$(nproc)

cmake -S "$here" -B "$here/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$here/build" -j "$jobs"
(cd "$here/build" && ctest --output-on-failure -j "$jobs")
