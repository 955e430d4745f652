#!/bin/sh
# Fails when a source file of the given folder holds SQL text: every statement lives in src/store.
# Usage: check-no-sql.sh <folder>
set -u
dir=${1:?folder}
pattern='"[^"]*(select[[:space:]].*[[:space:]]from[[:space:]]|insert[[:space:]]+into|update[[:space:]]+[a-z_]+[[:space:]]+set[[:space:]]|delete[[:space:]]+from|(create|drop|alter)[[:space:]]+table|pragma[[:space:]]|begin[[:space:]]+(immediate|exclusive|transaction))'
found=$(find "$dir" -type f \( -name '*.cpp' -o -name '*.h' \) -exec grep -EinH "$pattern" {} + )
if [ -n "$found" ]; then
    echo "SQL text outside src/store:" >&2
    echo "$found" >&2
    exit 1
fi
echo "no SQL text in $dir"
