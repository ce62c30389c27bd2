# As many jobs as CPUs this process may use: nproc counts those it may run on, and a CPU quota on its own
# cgroup or on any cgroup above it (v2 cpu.max, v1 cpu.cfs_quota_us over cpu.cfs_period_us) may give it
# fewer; the smallest wins. Sourced by scripts/test.sh; scripts/test_checks.py runs it on made-up trees.
#   cpu_jobs [cgroup mount, /sys/fs/cgroup] [the process's cgroups, /proc/self/cgroup]

# The quota in whole CPUs (rounded up) of `max` over `period`, or nothing when there is none.
cpu_quota() {
  local max=$1 period=$2
  if [[ "$max" =~ ^[0-9]+$ ]] && [[ "$period" =~ ^[1-9][0-9]*$ ]]; then
    echo $(((max + period - 1) / period))
  fi
}

cpu_jobs() {
  local mount=${1:-/sys/fs/cgroup} own=${2:-/proc/self/cgroup} n least= quota line path controllers dir
  n=$(nproc 2>/dev/null || echo 2)
  # Every folder from `dir` up to `top`, the process's own first.
  walk_up() {
    local dir=$1 top=$2
    while :; do
      echo "$dir"
      [ "$dir" = "$top" ] || [ "${#dir}" -le "${#top}" ] && break
      dir=${dir%/*}
    done
  }
  # "0::/path" on v2; "N:cpu,cpuacct:/path" on v1. Without the file, the mount's root alone.
  local lines=("0::/" "1:cpu:/")
  [ -r "$own" ] && mapfile -t lines <"$own"
  for line in "${lines[@]}"; do
    controllers=${line#*:}
    path=${controllers#*:}
    controllers=${controllers%%:*}
    path=${path%/}
    if [ -z "$controllers" ]; then
      while IFS= read -r dir; do
        [ -r "$dir/cpu.max" ] || continue
        local max period
        read -r max period <"$dir/cpu.max" || true
        quota=$(cpu_quota "$max" "${period:-}")
        [ -n "$quota" ] && { [ -z "$least" ] || [ "$quota" -lt "$least" ]; } && least=$quota
      done < <(walk_up "$mount$path" "$mount")
    elif [[ ",$controllers," == *,cpu,* ]]; then
      while IFS= read -r dir; do
        [ -r "$dir/cpu.cfs_quota_us" ] && [ -r "$dir/cpu.cfs_period_us" ] || continue
        quota=$(cpu_quota "$(cat "$dir/cpu.cfs_quota_us")" "$(cat "$dir/cpu.cfs_period_us")")
        [ -n "$quota" ] && { [ -z "$least" ] || [ "$quota" -lt "$least" ]; } && least=$quota
      done < <(walk_up "$mount/cpu$path" "$mount/cpu")
    fi
  done
  if [ -n "$least" ] && [ "$least" -ge 1 ] && [ "$least" -lt "$n" ]; then
    n=$least
  fi
  echo "$n"
}
