#!/usr/bin/env bash
# Installs what the native build and its tests need on Debian 12. Run as root.
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive

apt-get update -qq
apt-get install -y -qq --no-install-recommends \
  build-essential cmake make g++ pkg-config \
  libssl-dev zlib1g-dev libgtest-dev \
  python3 ca-certificates >/dev/null
echo "native build dependencies installed"
