#!/bin/sh
# Starts a private PipeWire for the ALSA integration tests, in the folder
# given (created afresh): PipeWire with one null sink, WirePlumber to link
# streams to it, and pipewire-pulse, whose socket ALSA's "default" reaches
# through the PulseAudio plugin. (Debian's own PipeWire ALSA plugin,
# pipewire-alsa, cannot be installed beside PulseAudio, which the other
# fixtures need.) Nothing is shared with a desktop's session: own runtime
# folder, own configuration, no D-Bus. Writes the same files as
# pulse-start.sh (asound.conf, client.conf, state, socket), and the process
# ids of the three servers (pid, session-pid, pulse-pid).
set -u
mkdir -p "$1"
dir=$(cd "$1" && pwd)

"$(dirname "$0")/server-stop.sh" "$dir" >/dev/null 2>&1

[ -f "$dir/runtime-path" ] && rm -rf "$(cat "$dir/runtime-path")"
rm -rf "$dir/runtime" "$dir/home" "$dir/config"
rm -f "$dir/state" "$dir/server.log" "$dir/runtime-path"
runtime="$dir/runtime"
# A socket path has room for about 100 bytes.
if [ ${#runtime} -gt 80 ]; then
  runtime=$(mktemp -d /tmp/tp-pipewire.XXXXXX)
  echo "$runtime" > "$dir/runtime-path"
fi
mkdir -p "$runtime" "$dir/home" "$dir/config/pipewire" "$dir/config/wireplumber/main.lua.d" \
         "$dir/config/wireplumber/bluetooth.lua.d"
chmod 700 "$runtime"

unavailable() {
  echo "unavailable: $*" > "$dir/state"
  echo "pipewire-start: the sound server cannot run here: $*"
  exit 0
}

socket="$runtime/pulse-native"
echo "$socket" > "$dir/socket"

# The daemon: the protocol, the nodes clients make, and a null sink driven
# by the dummy driver, as a machine without a card has it.
cat > "$dir/config/pipewire/pipewire.conf" <<CONF
context.properties = {
    core.daemon = true
    core.name = pipewire-0
    support.dbus = false
    default.clock.rate = 48000
}
context.spa-libs = {
    audio.convert.* = audioconvert/libspa-audioconvert
    support.*       = support/libspa-support
}
context.modules = [
    { name = libpipewire-module-protocol-native }
    { name = libpipewire-module-profiler }
    { name = libpipewire-module-metadata }
    { name = libpipewire-module-spa-device-factory }
    { name = libpipewire-module-spa-node-factory }
    { name = libpipewire-module-client-node }
    { name = libpipewire-module-client-device }
    { name = libpipewire-module-access }
    { name = libpipewire-module-adapter }
    { name = libpipewire-module-link-factory }
    { name = libpipewire-module-session-manager }
]
context.objects = [
    { factory = spa-node-factory
        args = {
            factory.name    = support.node.driver
            node.name       = Dummy-Driver
            node.group      = pipewire.dummy
            priority.driver = 20000
        }
    }
    { factory = adapter
        args = {
            factory.name     = support.null-audio-sink
            node.name        = tp_null
            node.description = TestPanelNullSink
            media.class      = Audio/Sink
            audio.position   = [ FL FR ]
            monitor.channel-volumes = true
            object.linger    = true
            priority.session = 2000
        }
    }
]
CONF

# pipewire-pulse: the PulseAudio protocol on a socket of our own.
cat > "$dir/config/pipewire/pipewire-pulse.conf" <<CONF
context.properties = {
    support.dbus = false
}
context.spa-libs = {
    audio.convert.* = audioconvert/libspa-audioconvert
    support.*       = support/libspa-support
}
context.modules = [
    { name = libpipewire-module-protocol-native }
    { name = libpipewire-module-client-node }
    { name = libpipewire-module-adapter }
    { name = libpipewire-module-metadata }
    { name = libpipewire-module-protocol-pulse
        args = {
            server.address = [ "unix:$socket" ]
        }
    }
]
stream.properties = {
}
CONF

# WirePlumber without the monitors of real devices (no cards, cameras or
# Bluetooth to find here) and without the desktop portal: there is no
# session bus to ask.
cat > "$dir/config/wireplumber/main.lua.d/51-testpanel.lua" <<'LUA'
default_access.properties["enable-flatpak-portal"] = false
alsa_monitor.enabled = false
v4l2_monitor.enabled = false
libcamera_monitor.enabled = false
LUA
cat > "$dir/config/wireplumber/bluetooth.lua.d/51-testpanel.lua" <<'LUA'
bluez_monitor.enabled = false
LUA

cat > "$dir/client.conf" <<CONF
autospawn = no
default-server = unix:$socket
CONF
cat > "$dir/asound.conf" <<ALSA
pcm.!default {
    type pulse
    server "unix:$socket"
    hint.description "PipeWire test server"
}
ctl.!default { type pulse server "unix:$socket" }
ALSA

for program in pipewire pipewire-pulse wireplumber pactl; do
  command -v $program >/dev/null 2>&1 || unavailable "$program is not installed"
done
plugin=$(ls /usr/lib/*/alsa-lib/libasound_module_pcm_pulse.so /usr/lib/alsa-lib/libasound_module_pcm_pulse.so 2>/dev/null | head -n 1)
[ -n "$plugin" ] || unavailable "the ALSA PulseAudio plugin (libasound2-plugins) is not installed"

# start <pid file> <program> [args]: in the background, in a session of its own.
start() {
  pidfile=$1
  shift
  env -u DBUS_SESSION_BUS_ADDRESS HOME="$dir/home" XDG_RUNTIME_DIR="$runtime" \
      PIPEWIRE_RUNTIME_DIR="$runtime" XDG_CONFIG_HOME="$dir/config" XDG_STATE_HOME="$dir/home/state" \
      PIPEWIRE_CONFIG_DIR="$dir/config/pipewire" DISABLE_RTKIT=1 \
      setsid "$@" </dev/null >>"$dir/server.log" 2>&1 &
  echo $! > "$dir/$pidfile"
}
start pid pipewire
tries=0
while [ ! -S "$runtime/pipewire-0" ] && [ $tries -lt 50 ]; do
  sleep 0.1
  tries=$((tries + 1))
done
[ -S "$runtime/pipewire-0" ] || {
  why=$(tail -n 3 "$dir/server.log" 2>/dev/null | tr '\n' ' ')
  "$(dirname "$0")/server-stop.sh" "$dir" >/dev/null 2>&1
  unavailable "pipewire did not come up: $why"
}
start session-pid wireplumber
start pulse-pid pipewire-pulse

tries=0
while [ $tries -lt 100 ]; do
  # Ready once the server names the null sink as its default.
  if [ -S "$socket" ] && PULSE_CLIENTCONFIG="$dir/client.conf" pactl -s "unix:$socket" info 2>/dev/null |
       grep -q "^Default Sink: tp_null"; then
    echo ready > "$dir/state"
    echo "pipewire-start: server $(cat "$dir/pid") ready on $socket"
    exit 0
  fi
  kill -0 "$(cat "$dir/pid")" 2>/dev/null || break
  sleep 0.1
  tries=$((tries + 1))
done
why=$(tail -n 3 "$dir/server.log" 2>/dev/null | tr '\n' ' ')
"$(dirname "$0")/server-stop.sh" "$dir" >/dev/null 2>&1
unavailable "the server did not come up: $why"
