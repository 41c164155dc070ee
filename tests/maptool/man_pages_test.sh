#!/usr/bin/env bash
# Both man pages render with groff's warnings on (-ww) without a warning.
# Usage: man_pages_test.sh MAN_FOLDER
set -euo pipefail
status=0
for page in "$1"/*.1; do
    warnings="$(groff -ww -man -Tutf8 "$page" 2>&1 >/dev/null)"
    if [ -n "$warnings" ]; then
        echo "$(basename "$page"): $warnings"
        status=1
    fi
done
exit $status
