# Sourced by the benchmark scripts: a work folder ($work, removed at exit) and, when the
# session has no sound server, a private one with the null sink "bench" as default.
#
#   bench_name=deck_loads; source bench/private_pulse.sh
work="$(mktemp -d "/tmp/velko-$bench_name.XXXXXX")"
pulse_pid=""
cleanup() {
  [ -n "$pulse_pid" ] && kill "$pulse_pid" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

if ! pactl info >/dev/null 2>&1; then
  export XDG_RUNTIME_DIR="$work/runtime" PULSE_RUNTIME_PATH="$work/runtime/pulse" PULSE_STATE_PATH="$work/pulse-state"
  mkdir -p "$XDG_RUNTIME_DIR" "$PULSE_STATE_PATH" && chmod 700 "$XDG_RUNTIME_DIR"
  printf '%s\n' "load-module module-native-protocol-unix auth-anonymous=1" \
    "load-module module-null-sink sink_name=bench rate=48000" "set-default-sink bench" >"$work/pulse.pa"
  pulseaudio -n --daemonize=no --exit-idle-time=-1 --system=false --disallow-exit -F "$work/pulse.pa" \
    --log-target=file:"$work/pulse.log" >/dev/null 2>&1 &
  pulse_pid=$!
  for _ in $(seq 50); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
  pactl info >/dev/null 2>&1 || { echo "$bench_name: the sound server did not start"; exit 1; }
fi
