#!/usr/bin/env bash
# Installs what the build needs on a Debian machine, only what is missing.
set -euo pipefail
packages=(g++ clang cmake make libboost-dev libgtest-dev libgmock-dev libbenchmark-dev libxml2-dev nlohmann-json3-dev libmount-dev pkg-config xfsprogs)
# clang's sanitizer and libFuzzer run-time libraries (only recommended by clang).
packages+=(libclang-rt-dev)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
fi
