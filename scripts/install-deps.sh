#!/usr/bin/env bash
# Installs everything needed to build, run and test the recorder on Debian 12.
# Safe to run again: apt-get skips what is already there.
set -euo pipefail
SUDO=""
if [ "$(id -u)" != 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends \
  build-essential cmake pkg-config clang-format git \
  qt6-base-dev qt6-base-dev-tools qt6-image-formats-plugins libqt6svg6 \
  qt6-l10n-tools libgl-dev libglx-dev \
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev \
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad \
  gstreamer1.0-plugins-ugly gstreamer1.0-libav gstreamer1.0-x gstreamer1.0-tools \
  gstreamer1.0-pulseaudio \
  libx11-dev libx11-xcb-dev libxcb1-dev libxcb-shm0-dev libxcb-xfixes0-dev \
  libxcb-keysyms1-dev libxcb-image0-dev libxcb-randr0-dev libxkbcommon-dev \
  googletest libgtest-dev libgmock-dev \
  ffmpeg xvfb xauth xdotool x11-utils imagemagick time \
  pulseaudio pulseaudio-utils \
  libpango1.0-dev libcairo2-dev libgdk-pixbuf-2.0-dev \
  fonts-dejavu-core dbus-x11 >/dev/null
