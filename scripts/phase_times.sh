# Sourced by scripts/test.sh: the CPU time (user and system, seconds) and the
# wall time of each phase of a run, printed when the run ends. CI's budget is
# CPU on two cores, so this is the figure to watch.
#   phase_start NAME   the phase before ends and NAME begins
#   phase_report       ends the last phase and prints every one and the total
# The CPU is the kernel's count of this shell's finished children (fields 16
# and 17 of its stat file): every phase runs in the foreground. PHASE_STAT and
# PHASE_CLOCK (a file holding the seconds) stand in for the kernel and the
# clock in the scripts' tests.
phase_tick=$(getconf CLK_TCK)
phase_cpu_now() {
  awk '{ print $16 + $17 }' "${PHASE_STAT:-/proc/$$/stat}"
}
phase_wall_now() {
  if [ -n "${PHASE_CLOCK:-}" ]; then cat "$PHASE_CLOCK"; else echo "$SECONDS"; fi
}
phase_names=() phase_cpu=() phase_wall=()
phase_name="" phase_cpu_from=0 phase_wall_from=0
phase_start() {
  local cpu wall
  cpu=$(phase_cpu_now) wall=$(phase_wall_now)
  if [ -n "$phase_name" ]; then
    phase_names+=("$phase_name")
    phase_cpu+=($((cpu - phase_cpu_from)))
    phase_wall+=($((wall - phase_wall_from)))
  fi
  phase_name=$1 phase_cpu_from=$cpu phase_wall_from=$wall
}
# NAME, CPU in clock ticks, wall seconds.
phase_line() {
  awk -v n="$1" -v c="$2" -v w="$3" -v t="$phase_tick" \
    'BEGIN { printf "  %-10s %8.1f cpu %6d wall\n", n, c / t, w }'
}
phase_report() {
  local i cpu=0 wall=0
  [ -z "$phase_name" ] || phase_start ""
  echo "CPU time by phase (user+sys seconds; wall seconds):"
  for i in "${!phase_names[@]}"; do
    phase_line "${phase_names[$i]}" "${phase_cpu[$i]}" "${phase_wall[$i]}"
    cpu=$((cpu + phase_cpu[i])) wall=$((wall + phase_wall[i]))
  done
  phase_line total "$cpu" "$wall"
}
