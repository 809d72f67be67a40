#!/usr/bin/env bash
# The native tree's layout: clang-format (.clang-format) finds nothing to change in src/ and tests/.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/../.."
git ls-files -z 'src/*.cpp' 'src/*.h' 'tests/*.cpp' 'tests/*.h' 'bench/*.cpp' 'bench/*.h' |
  xargs -0 clang-format --dry-run -Werror
echo "clang-format: src/, tests/ and bench/ as .clang-format lays them out"
