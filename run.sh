#!/usr/bin/env bash
# Installs what is needed, builds Tarnivox and starts it.
set -euo pipefail
cd "$(dirname "$0")"
bash tools/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build -j "$(nproc)" --target tarnivox
exec ./build/tarnivox "$@"
