#!/usr/bin/env bash
# Takes the start-up screenshots of this folder: the program started by
# scripts/run under Xvfb, in a throw-away home, captured with ffmpeg.
#
#   docs/screens/make-startup-screens.sh [BUILD_DIR]
#
# startup-splash.png: the secure store's daemon is made slow to appear
#   (a session bus whose secret service takes seconds to start), so the
#   saved session is still being read and the splash stays up;
# startup-sign-in.png: once that read gave up, the sign-in form;
# startup-registration.png: after a click on "Регистрация".
# Needs Xvfb, xdotool, ffmpeg and dbus-daemon.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
work="$(mktemp -d)"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

display=":$((90 + RANDOM % 100))"
Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp &
pids+=($!)
export DISPLAY="$display"
for _ in $(seq 1 50); do xdotool getdisplaygeometry >/dev/null 2>&1 && break; sleep 0.1; done

mkdir -p "$work/services"
cat >"$work/services/org.freedesktop.secrets.service" <<SERVICE
[D-BUS Service]
Name=org.freedesktop.secrets
Exec=/bin/sleep 60
SERVICE
cat >"$work/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=$work</listen>
  <servicedir>$work/services</servicedir>
  <limit name="service_start_timeout">12000</limit>
  <policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/><allow own="*"/></policy>
</busconfig>
CONF
DBUS_SESSION_BUS_ADDRESS="$(dbus-daemon --config-file="$work/bus.conf" --print-address --fork --print-pid 3 3>"$work/bus.pid" | head -1)"
export DBUS_SESSION_BUS_ADDRESS
pids+=("$(cat "$work/bus.pid")")

export HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" TAZU_DEV_HOME="$work/dev"
export TAZU_PORT="${TAZU_PORT:-8797}" TAZU_JOBS="${TAZU_JOBS:-3}"
if [[ -n "${1:-}" ]]; then export TAZU_BUILD="$1"; fi
"$root/scripts/run" >"$work/run.log" 2>&1 &
pids+=($!)

window=""
for _ in $(seq 1 600); do
  window="$(xdotool search --onlyvisible --name '^Tazu$' 2>/dev/null | head -1 || true)"
  [[ -n "$window" ]] && break
  sleep 0.5
done
[[ -n "$window" ]] || { cat "$work/run.log" >&2; echo "screens: no window" >&2; exit 1; }

shot() {
  local geometry x y w h
  geometry="$(xdotool getwindowgeometry --shell "$window")"
  x="$(sed -n 's/^X=//p' <<<"$geometry")"; y="$(sed -n 's/^Y=//p' <<<"$geometry")"
  w="$(sed -n 's/^WIDTH=//p' <<<"$geometry")"; h="$(sed -n 's/^HEIGHT=//p' <<<"$geometry")"
  ffmpeg -loglevel error -y -f x11grab -video_size "${w}x${h}" -draw_mouse 0 -i "$display+$x,$y" -frames:v 1 "$here/$1"
  echo "screens: $1 (${w}x${h})" >&2
}

sleep 2
shot startup-splash.png
# The keychain read gives up with the bus's start time-out; then the form shows.
sleep 14
shot startup-sign-in.png
# The "Регистрация" segment: the right half of the switch at the top of the form.
xdotool mousemove --window "$window" "${TAZU_SEGMENT_X:-575}" "${TAZU_SEGMENT_Y:-416}" click 1
# The pointer would leave a hover shade on the segment.
xdotool mousemove 1279 1023
sleep 1
shot startup-registration.png
