#!/bin/sh
# Debian packages needed to build, test and run the program, and to build
# its Debian package in a clean root (debootstrap) and check it (binutils:
# objcopy, which the tests of Intel HEX and S-record files compare against).
set -e
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO=sudo
$SUDO apt-get update
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends \
  g++ binutils cmake ninja-build pkg-config libusb-1.0-0-dev libftdi1-dev \
  gcc-avr avr-libc binutils-avr simavr libsimavr-dev \
  qt6-base-dev qt6-base-dev-tools libgl-dev \
  fonts-liberation \
  libbenchmark-dev clang libclang-rt-dev clang-format \
  sigrok-cli xvfb xauth xxd \
  qt6-translations-l10n appstream \
  dpkg-dev debhelper lintian desktop-file-utils debootstrap
