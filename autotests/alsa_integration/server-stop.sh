#!/bin/sh
# Stops the servers that pulse-start.sh or pipewire-start.sh started in the
# folder given, by their process ids, whatever state the tests left them in.
set -u
dir=$1
# stop <pid file> <program name> <signal> [<other program name>]
stop() {
[ -f "$dir/$1" ] || return 0
pid=$(cat "$dir/$1")
rm -f "$dir/$1"
# Only our own process: the id must still be that program.
name=$(cat "/proc/$pid/comm" 2>/dev/null)
[ -n "$name" ] && { [ "$name" = "$2" ] || [ "$name" = "${4:-}" ]; } || return 0
kill "-$3" "$pid" 2>/dev/null
i=0
# A process that has ended but is not reaped yet (a zombie) counts as gone.
running() {
  kill -0 "$1" 2>/dev/null || return 1
  [ "$(cut -d' ' -f3 "/proc/$1/stat" 2>/dev/null)" != "Z" ]
}
while running "$pid" && [ $i -lt 50 ]; do
  sleep 0.1
  i=$((i + 1))
done
running "$pid" && kill -9 "$pid" 2>/dev/null
echo "server-stop: $name $pid stopped"
}
# The recorder holds nothing worth a clean exit (it would drain for seconds).
stop keepalive-pid pacat KILL
stop pulse-pid pipewire-pulse TERM
stop session-pid wireplumber TERM
stop pid pulseaudio TERM pipewire
if [ -f "$dir/runtime-path" ]; then
  rm -rf "$(cat "$dir/runtime-path")"
  rm -f "$dir/runtime-path"
fi
exit 0
