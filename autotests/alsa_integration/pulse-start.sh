#!/bin/sh
# Starts a private PulseAudio sound server for the ALSA integration tests, in
# the folder given (created afresh): a null sink whose monitor is the default
# source, reached only through a socket in that folder. With "plain" after
# the folder, the server is set up as Debian's default one is on a machine
# without a sound card: a null sink as the module makes it, suspended when
# idle, and nothing that keeps it awake. Writes there
#   asound.conf   ALSA's "default" PCM pointed at the server, and "tp_swapped"
#                 playing through a sink that swaps left and right
#   client.conf   the client side: no autospawn
#   state         "ready", or "unavailable: <why>" when the server cannot run
#   pid           the server's process id
#   socket        the path of the server's socket
#   keepalive-pid the process id of the monitor's keep-alive recorder
# Installs nothing: the packages come from packages.txt.
set -u
mkdir -p "$1"
dir=$(cd "$1" && pwd)
mode=${2:-keepalive}

# A server left behind by a run that was killed is stopped first.
"$(dirname "$0")/server-stop.sh" "$dir" >/dev/null 2>&1

[ -f "$dir/runtime-path" ] && rm -rf "$(cat "$dir/runtime-path")"
rm -rf "$dir/runtime" "$dir/home"
rm -f "$dir/state" "$dir/pid" "$dir/server.log" "$dir/runtime-path"
runtime="$dir/runtime"
# A socket path has room for about 100 bytes; a deep build folder gets its
# runtime folder under /tmp instead.
if [ ${#runtime} -gt 90 ]; then
  runtime=$(mktemp -d /tmp/tp-pulse.XXXXXX)
  echo "$runtime" > "$dir/runtime-path"
fi
mkdir -p "$runtime" "$dir/home"
chmod 700 "$runtime"

unavailable() {
  echo "unavailable: $*" > "$dir/state"
  echo "pulse-start: the sound server cannot run here: $*"
  exit 0
}

socket="$runtime/native"
echo "$socket" > "$dir/socket"
if [ "$mode" = plain ]; then
  sink_options=""
  idle_module="load-module module-suspend-on-idle"
  swapped_module=""
else
  # norewinds: a sink that takes back sound it has already handed to its
  # monitor (as the null sink does when a stream is flushed) would cut
  # recordings short in a way no sound card does.
  sink_options="norewinds=1"
  idle_module=""
  # A sink that swaps left and right on their way to the null sink: a
  # wrongly wired card, for the checks that must catch one.
  swapped_module="load-module module-remap-sink sink_name=tp_swapped master=tp_null channels=2 master_channel_map=front-right,front-left channel_map=front-left,front-right remix=no sink_properties=device.description=TestPanelSwappedSink"
fi
cat > "$dir/server.pa" <<PA
load-module module-null-sink sink_name=tp_null $sink_options sink_properties=device.description=TestPanelNullSink
load-module module-native-protocol-unix auth-anonymous=1 socket=$socket
$idle_module
$swapped_module
set-default-sink tp_null
set-default-source tp_null.monitor
PA
cat > "$dir/client.conf" <<CONF
autospawn = no
default-server = unix:$socket
CONF
cat > "$dir/asound.conf" <<ALSA
pcm.!default {
    type pulse
    server "unix:$socket"
    hint.description "PulseAudio test server"
}
ctl.!default { type pulse server "unix:$socket" }
# Plays through the swapping sink, records the null sink's monitor.
pcm.tp_swapped {
    type asym
    playback.pcm { type pulse server "unix:$socket" device tp_swapped }
    capture.pcm { type pulse server "unix:$socket" }
    hint.description "PulseAudio test server, left and right swapped"
}
ALSA

command -v pulseaudio >/dev/null 2>&1 || unavailable "pulseaudio is not installed"
plugin=$(ls /usr/lib/*/alsa-lib/libasound_module_pcm_pulse.so /usr/lib/alsa-lib/libasound_module_pcm_pulse.so 2>/dev/null | head -n 1)
[ -n "$plugin" ] || unavailable "the ALSA PulseAudio plugin (libasound2-plugins) is not installed"

# As root the server warns that it is meant for users; it runs all the same
# with its own HOME and runtime folder. No realtime, no D-Bus, no idle exit.
env HOME="$dir/home" XDG_RUNTIME_DIR="$runtime" PULSE_RUNTIME_PATH="$runtime" \
    PULSE_STATE_PATH="$dir/home/state" XDG_CONFIG_HOME="$dir/home/config" \
    setsid pulseaudio -n -F "$dir/server.pa" --daemonize=no --use-pid-file=no \
    --exit-idle-time=-1 --disallow-exit --disallow-module-loading \
    --realtime=no --high-priority=no --log-target="file:$dir/server.log" \
    </dev/null >/dev/null 2>&1 &
echo $! > "$dir/pid"

tries=0
while [ $tries -lt 100 ]; do
  if [ -S "$socket" ] && PULSE_CLIENTCONFIG="$dir/client.conf" pactl -s "unix:$socket" info >/dev/null 2>&1; then
    if [ "$mode" != plain ]; then
      # An idle null sink renders in blocks of up to two seconds, so the
      # first sound on its monitor would come that late. A recorder that asks
      # for 10 ms keeps the sink rendering in small blocks, as a card would.
      PULSE_CLIENTCONFIG="$dir/client.conf" setsid pacat -r -s "unix:$socket" -d tp_null.monitor \
          --latency-msec=10 </dev/null >/dev/null 2>>"$dir/server.log" &
      echo $! > "$dir/keepalive-pid"
      sleep 0.2
    fi
    echo ready > "$dir/state"
    echo "pulse-start: server $(cat "$dir/pid") ready on $socket"
    exit 0
  fi
  kill -0 "$(cat "$dir/pid")" 2>/dev/null || break
  sleep 0.1
  tries=$((tries + 1))
done
why=$(tail -n 3 "$dir/server.log" 2>/dev/null | tr '\n' ' ')
"$(dirname "$0")/server-stop.sh" "$dir" >/dev/null 2>&1
unavailable "the server did not come up: $why"
