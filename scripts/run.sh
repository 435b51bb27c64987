#!/usr/bin/env bash
# Runs the application against the local stand-in of the service:
#   bash scripts/run.sh [--profile NAME] [--check]
# Installs what is missing, builds the stand-in and starts it once from build/run/standin (later
# runs reuse it while it runs) with the demo accounts "alice" and "bob", builds nuvaro trusting
# the stand-in's root certificate for its host 127.0.0.1 (configuring only when that changes) and
# starts it on the profile build/run/profiles/NAME ("default"). A second user is --profile bob
# in a second terminal. --check stops the app (and a stand-in it started) once the app has shown
# its first screen, and exits 0. NUVARO_BUILD_DIR (build), NUVARO_JOBS (all cores) and
# NUVARO_STANDIN_PORT (1443) change the defaults.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

profile=default
check=0
while [ $# -gt 0 ]; do
  case "$1" in
    --profile) profile=${2:?--profile needs a name}; shift 2 ;;
    --profile=*) profile=${1#--profile=}; shift ;;
    --check) check=1; shift ;;
    -h|--help) sed -n '2,10p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "run.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done
case "$profile" in
  ''|*/*|.|..) echo "run.sh: --profile wants a plain name" >&2; exit 2 ;;
esac

build=${NUVARO_BUILD_DIR:-build}
jobs=${NUVARO_JOBS:-$(nproc)}
case "$build" in
  /*) run_dir=$build/run ;;
  *) run_dir=$root/$build/run ;;
esac
standin_dir=$run_dir/standin
ready_line='Client: screen '

bash scripts/install-deps.sh

configure() {
  local type=()
  if [ -n "${NUVARO_BUILD_TYPE:-}" ]; then type=(-DCMAKE_BUILD_TYPE="$NUVARO_BUILD_TYPE"); fi
  cmake -S . -B "$build" -G Ninja "${type[@]}" "$@" >/dev/null
}

# The value of a setting in the build folder's cache, empty when unset.
cached() {
  sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt" 2>/dev/null
}

standin_running() {
  local pid
  [ -f "$standin_dir/standin.pid" ] || return 1
  pid=$(cat "$standin_dir/standin.pid")
  [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null &&
    tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null | grep -q nuvaro-standin
}

# The demo accounts' passwords: made once, kept readable by this user only.
demo_passwords() {
  local file=$standin_dir/demo-accounts
  if [ ! -s "$file" ]; then
    (umask 077
     for login in alice bob; do
       # Upper and lower case letters and a digit, as the sign-in screens ask.
       printf '%s:Nv%s7\n' "$login" "$(head -c 12 /dev/urandom | base64 | tr -dc 'A-Za-z0-9' | head -c 10)"
     done >"$file")
  fi
  cat "$file"
}

started_standin=0
start_standin() {
  mkdir -p "$standin_dir"
  chmod 700 "$standin_dir"
  if standin_running; then
    echo "Reusing the stand-in (pid $(cat "$standin_dir/standin.pid"), port $(cat "$standin_dir/port"))."
    return
  fi
  if [ ! -f "$build/build.ninja" ]; then
    configure
  elif [ -n "$(cached NUVARO_ROOT_CA_PEM)" ] && [ ! -f "$(cached NUVARO_ROOT_CA_PEM)" ]; then
    # The stand-in's data were removed: the root the folder trusts is gone with them, and the
    # build would stop at it before making the stand-in that writes a new one.
    configure -DNUVARO_ROOT_CA_PEM=
  fi
  cmake --build "$build" --target nuvaro-standin --parallel "$jobs"
  local accounts=() port log=$standin_dir/standin.log
  while IFS= read -r entry; do accounts+=(--create-account "$entry"); done < <(demo_passwords)
  for port in $(seq "${NUVARO_STANDIN_PORT:-1443}" "$(( ${NUVARO_STANDIN_PORT:-1443} + 9 ))"); do
    nohup "$build/tools/standin/nuvaro-standin" --listen "127.0.0.1:$port" --data "$standin_dir" \
      "${accounts[@]}" >"$log" 2>&1 </dev/null &
    local pid=$!
    for _ in $(seq 100); do
      grep -q '^front end listening on' "$log" && break
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.2
    done
    if grep -q '^front end listening on' "$log"; then
      echo "$pid" >"$standin_dir/standin.pid"
      echo "$port" >"$standin_dir/port"
      started_standin=1
      echo "Stand-in started (pid $pid) on 127.0.0.1:$port, log $log."
      return
    fi
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  echo "run.sh: the stand-in did not start:" >&2
  cat "$log" >&2
  exit 1
}

app_pid=
stop_all() {
  if [ -n "$app_pid" ] && kill -0 "$app_pid" 2>/dev/null; then
    kill "$app_pid" 2>/dev/null || true
    wait "$app_pid" 2>/dev/null || true
  fi
  if [ "$check" = 1 ] && [ "$started_standin" = 1 ] && standin_running; then
    kill "$(cat "$standin_dir/standin.pid")" 2>/dev/null || true
    rm -f "$standin_dir/standin.pid"
  fi
}
trap stop_all EXIT

start_standin
port=$(cat "$standin_dir/port")

# The build is a deployment of the stand-in: the service's root is its root certificate, and its
# domain and front-end host are 127.0.0.1, where its front end and its message service (messages
# and the files' transfers) serve, so both are trusted through that root alone. The host is built
# in, so that the program started without this script (the package) finds the stand-in too.
# Configured only when a setting differs: configuring again makes the QML compiler's files new
# and so relinks the program. A changed certificate file makes the build configure itself again.
if [ "$(cached NUVARO_ROOT_CA_PEM)" != "$standin_dir/root-ca.pem" ] ||
   [ "$(cached NUVARO_MAIN_DOMAIN)" != 127.0.0.1 ] ||
   [ "$(cached NUVARO_FRONTEND_HOST)" != 127.0.0.1 ] || [ ! -f "$build/build.ninja" ]; then
  configure -DNUVARO_ROOT_CA_PEM="$standin_dir/root-ca.pem" -DNUVARO_MAIN_DOMAIN=127.0.0.1 \
    -DNUVARO_FRONTEND_HOST=127.0.0.1
fi
cmake --build "$build" --target nuvaro --parallel "$jobs"

echo "Demo accounts (login:password):"
demo_passwords | sed 's/^/  /'

profile_dir=$run_dir/profiles/$profile
mkdir -p "$profile_dir"
export NUVARO_TEST_FORCE_TEST_SERVERS=127.0.0.1
export NUVARO_TEST_FORCE_TEST_PORT=$port
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "No display: the app runs offscreen."
  export QT_QPA_PLATFORM=offscreen
  # Offscreen has no OpenGL.
  export QT_QUICK_BACKEND=software
fi
app=("$build/client-desktop/nuvaro" -p "$profile_dir")

if [ "$check" = 0 ]; then
  echo "Starting nuvaro on profile $profile_dir"
  echo "(the stand-in keeps running; stop it with: kill \$(cat $standin_dir/standin.pid))"
  trap - EXIT
  exec "${app[@]}"
fi

log=$run_dir/check-$profile.log
: >"$log"
"${app[@]}" >"$log" 2>&1 &
app_pid=$!
for _ in $(seq 600); do
  if grep -qF "$ready_line" "$log"; then
    echo "nuvaro showed its first screen on profile $profile against 127.0.0.1:$port: check passed."
    exit 0
  fi
  kill -0 "$app_pid" 2>/dev/null || break
  sleep 0.2
done
echo "run.sh: nuvaro showed no first screen; its output:" >&2
cat "$log" >&2
exit 1
