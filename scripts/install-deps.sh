#!/usr/bin/env bash
# Installs the Debian packages that the build and the default test run need.
# --extras adds the optional test tools (fuzzers, profilers, ...);
# --fuzz only what scripts/fuzz needs (Clang and its fuzzer runtime).
# Quiet and quick when everything is already there.
set -euo pipefail

packages=(
  # build
  g++ cmake ninja-build pkg-config ccache mold
  qt6-base-dev qt6-base-private-dev qt6-websockets-dev qt6-svg-dev
  qcoro-qt6-dev nlohmann-json3-dev libssl-dev qtkeychain-qt6-dev libssh-dev
  libqrencode-dev libzxing-dev libmpv-dev
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev libgstreamer-plugins-bad1.0-dev
  zlib1g-dev libxcb1-dev libgtest-dev libgmock-dev libbenchmark-dev
  unicode-data unicode-cldr-core
  # run time
  libqt6sql6-sqlite qt6-qpa-plugins qt6-image-formats-plugins qt6-translations-l10n libmpv2
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad gstreamer1.0-nice
  libsecret-1-0 ffmpeg pulseaudio-utils libglib2.0-bin gsettings-desktop-schemas xdg-utils
  ca-certificates fontconfig fonts-dejavu-core fonts-roboto fonts-inter fonts-paratype
  fonts-jetbrains-mono fonts-noto-color-emoji
  # tests
  xvfb xauth dbus-daemon tzdata iproute2 util-linux openssl shellcheck pulseaudio
  openssh-server desktop-file-utils
)
extras=(
  gnome-keyring libsecret-tools python3-dbus python3-gi gstreamer1.0-tools
  valgrind heaptrack clang libclang-rt-14-dev python3-cryptography
  xdotool imagemagick libnice-dev libxcb-ewmh-dev locales
  appstream lintian
)

case "${1:-}" in
  --extras) packages+=("${extras[@]}") ;;
  --fuzz) packages+=(clang libclang-rt-14-dev) ;;
esac

# One query for the whole list: a query per package took seconds on every run.
declare -A installed=()
while read -r name state; do
  [[ $state == installed ]] && installed[$name]=1
done < <(dpkg-query -W -f='${Package} ${db:Status-Status}\n' "${packages[@]}" 2>/dev/null || true)
missing=()
for p in "${packages[@]}"; do
  [[ -n ${installed[$p]:-} ]] || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

sudo=""
if [[ $(id -u) -ne 0 ]]; then sudo="sudo"; fi
echo "install-deps: installing ${#missing[@]} packages" >&2
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq

# The tests only run the sshd program on loopback; the machine's own SSH
# service must not come up because of them. A temporary policy-rc.d keeps the
# package from starting it, and a unit enabled by this install is disabled
# again, so a machine without an SSH service still has none after a reboot.
policy=/usr/sbin/policy-rc.d
policy_kept=""
sshd_new=""
if [[ " ${missing[*]} " == *" openssh-server "* ]]; then
  sshd_new=1
  if [[ -e $policy ]]; then
    policy_kept=$(mktemp)
    $sudo cp -p "$policy" "$policy_kept"
  fi
  printf '#!/bin/sh\nexit 101\n' | $sudo tee "$policy" >/dev/null
  $sudo chmod 755 "$policy"
fi
restore_policy() {
  [[ -n $sshd_new ]] || return 0
  if [[ -n $policy_kept ]]; then
    $sudo cp -p "$policy_kept" "$policy"
    $sudo rm -f "$policy_kept"
  else
    $sudo rm -f "$policy"
  fi
}
trap restore_policy EXIT

$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null

if [[ -n $sshd_new ]]; then
  $sudo deb-systemd-helper disable ssh.service ssh.socket >/dev/null 2>&1 || true
  $sudo update-rc.d ssh disable >/dev/null 2>&1 || true
fi
