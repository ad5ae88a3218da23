#!/usr/bin/env bash
# Installs what is missing, builds Talvenor in Release and starts it (coming with the main window).
set -euo pipefail
echo "The program itself arrives with the main window; use ./test.sh for now." >&2
exit 1
