#!/usr/bin/env bash
# The temporary folder of one ctest run. Every test makes its temporary folders there (TMPDIR), so
# after the run anything left in it, a loop device whose image lies in it or a mount below it is
# something a test did not take down.
# Usage: leftovers.sh setup FOLDER   (an empty folder for the run)
#        leftovers.sh check FOLDER   (fails, naming each, when anything is left; else removes it)
set -uo pipefail
mode=$1
dir=$2
case $mode in
setup)
  # What an interrupted run left; never into a file system mounted below it.
  rm -rf --one-file-system -- "$dir" 2>/dev/null
  mkdir -p -m 0700 -- "$dir"
  ;;
check)
  status=0
  while IFS= read -r -d '' entry; do
    echo "left behind: $entry"
    status=1
  done < <(find "$dir" -mindepth 1 -maxdepth 1 -print0 2>/dev/null)
  for backing in /sys/block/loop*/loop/backing_file; do
    [ -r "$backing" ] || continue
    image=$(cat "$backing" 2>/dev/null) || continue
    case $image in
    "$dir"/*)
      device=${backing#/sys/block/}
      echo "loop device /dev/${device%%/*} still holds $image"
      status=1
      ;;
    esac
  done
  # The mount point is the fifth field; blanks in it read as \040.
  while read -r _ _ _ _ point _; do
    case $point in
    "$dir"/*)
      echo "still mounted: $point"
      status=1
      ;;
    esac
  done </proc/self/mountinfo
  if [ $status -eq 0 ]; then
    rmdir -- "$dir"
  fi
  exit $status
  ;;
*)
  echo "usage: $0 setup|check FOLDER" >&2
  exit 2
  ;;
esac
