#!/bin/sh
# Mirabex keeps its options folder and its CSV files in the folder that holds the program, so every
# user runs an own copy from a folder they can write; the installed one under lib/mirabex is the template.
set -eu
installed=$(dirname "$(readlink -f "$0")")/../lib/mirabex
run=${XDG_DATA_HOME:-$HOME/.local/share}/mirabex
mkdir -p "$run/options"
[ -f "$run/options/network.ini" ] || cp "$installed/options/network.ini" "$run/options/network.ini"
# Refreshed whenever the installed program changes (an upgrade).
cmp -s "$installed/mirabex" "$run/mirabex" 2>/dev/null || cp "$installed/mirabex" "$run/mirabex"
exec "$run/mirabex" "$@"
