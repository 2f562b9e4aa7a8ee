#!/usr/bin/env bash
# Makes a world of many content paths for measuring a job's cost: COUNT empty files, a thousand
# to a folder, under FOLDER (FOLDER/dK/fI), and the world file FOLDER/world.json that backs up
# each of them as one content path. The files are real, so the world runs anywhere:
#   bash scripts/many-paths-world.sh /var/tmp/paths100k 100000
#   /usr/bin/time -v build/ztpymsnap_run --world /var/tmp/paths100k/world.json
# FOLDER must not exist yet; remove it when done.
set -euo pipefail
if [ $# -ne 2 ] || ! [[ $2 =~ ^[1-9][0-9]*$ ]]; then
    echo "usage: $0 FOLDER COUNT" >&2
    exit 2
fi
count=$2
mkdir -m 700 -- "$1"
folder=$(cd -- "$1" && pwd -P)
case $folder in
*[\"\\]*) echo "$0: the folder's path holds a quote or a backslash: $folder" >&2; exit 2 ;;
esac
for ((d = 0; d * 1000 < count; ++d)); do
    mkdir -- "$folder/d$d"
    last=$(((d + 1) * 1000 < count ? (d + 1) * 1000 - 1 : count - 1))
    (cd -- "$folder/d$d" && seq -f 'f%.0f' $((d * 1000)) "$last" | xargs touch --)
done
{
    printf '{\n  "subclient": {"content": [\n'
    seq 0 $((count - 1)) | awk -v f="$folder" -v n="$count" \
        '{ printf "    \"%s/d%d/f%d\"%s\n", f, int($1 / 1000), $1, ($1 < n - 1 ? "," : "") }'
    printf '  ]}\n}\n'
} >"$folder/world.json"
echo "$folder/world.json"
