# Sourced by the shell tests and tools that drive the real program.
# wait_for SECONDS COMMAND...: runs COMMAND every 50 ms until it succeeds,
# at most SECONDS * 20 times; the polls' own error output is dropped.
wait_for() {
  local limit=$(( $1 * 20 )) i; shift
  for ((i = 0; i < limit; i++)); do
    "$@" 2> /dev/null && return 0
    sleep 0.05
  done
  return 1
}
