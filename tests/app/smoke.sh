#!/usr/bin/env bash
# Starts the standalone app as a user would (private HOME, an X display),
# waits for its window, optionally takes a screenshot and checks it for the
# editor (check-screenshot.sh), then quits it with SIGINT and expects a clean
# exit. Then starts it once more with a damaged stored state, which must not
# keep it from starting, and quits it with SIGHUP (the terminal closed), which
# stores the state. A third start with SIGINT and SIGHUP ignored (as a script's
# background job or nohup starts it) keeps them ignored and quits by SIGTERM.
# Usage: smoke.sh APP WINDOW [SCREENSHOT.png]
#   WINDOW  larimo_e2e_window (finds the app's window by its process)
set -u
app="$1"
window_tool="$2"
shot="${3:-}"

work="$(mktemp -d)"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill -9 "$p" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT

if [ -z "${DISPLAY:-}" ]; then
  for n in $(seq 90 130); do [ -e "/tmp/.X11-unix/X$n" ] || { display=":$n"; break; }; done
  Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
  pids+=($!)
  export DISPLAY="$display"
  for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
fi

export HOME="$work/home"
mkdir -p "$HOME"
settings="$HOME/.config/Larimo ZX.settings"

# A script's background job starts with SIGINT ignored, and the app keeps a
# signal it was started to ignore ignored; so the app starts as a terminal's
# foreground job would, with SIGINT at its default, unless told which signals
# to ignore.
start_app() { # [SIGNALS to start with ignored, e.g. INT,HUP]
  env --default-signal=INT ${1:+--ignore-signal="$1"} "$app" >"$work/app.log" 2>&1 &
  app_pid=$!
  pids+=("$app_pid")

  # The app's own window, by its process (it replaces its first window while
  # it starts, so the first one titled "Larimo ZX" may be about to go).
  window="$("$window_tool" find "$app_pid")" \
    || { echo "no window of the app within 10 s"; cat "$work/app.log"; exit 1; }
  echo "window $window: $(xwininfo -id "$window" | grep -E 'Width|Height' | tr -s ' ' | tr '\n' ' ')"
}

# Whether the app ignores (SigIgn) or handles (SigCgt) each of the signals named.
signals_are() { # SigIgn|SigCgt SIGNAL...
  local field="$1" mask
  shift
  mask="$(awk -v f="$field:" '$1 == f {print $2}' "/proc/$app_pid/status")"
  for sig in "$@"; do
    local n
    n="$(kill -l "$sig")"
    (( (16#$mask >> (n - 1)) & 1 )) || { echo "SIG$sig not in $field ($mask)"; return 1; }
  done
}

quit_app() { # signal
  kill -"$1" "$app_pid"
  for _ in $(seq 100); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$app_pid" 2>/dev/null; then
    echo "app still running 10 s after SIG$1"; cat "$work/app.log"; exit 1
  fi
  wait "$app_pid"; rc=$?
  [ "$rc" -eq 0 ] || { echo "app exited with $rc after SIG$1"; cat "$work/app.log"; exit 1; }
  [ -f "$settings" ] || { echo "no settings file written"; ls -R "$HOME"; exit 1; }
}

start_app
signals_are SigCgt INT TERM HUP || exit 1
if [ -n "$shot" ]; then
  # The editor paints some time after the window shows: up to 10 s of screenshots.
  deadline=$((SECONDS + 10))
  until timeout 10 import -window "$window" "$shot" && "$(dirname "$0")/check-screenshot.sh" "$shot" >"$work/check.log" 2>&1; do
    [ "$SECONDS" -lt "$deadline" ] || { echo "screenshot failed"; cat "$work/check.log" 2>/dev/null; exit 1; }
    sleep 0.2
  done
  cat "$work/check.log"
fi
quit_app INT
echo "app started, showed its window and quit cleanly"

# A stored state that JUCE's own reading of the settings cannot survive.
sed -i 's#^</PROPERTIES>#  <VALUE name="filterState" val="-5.AAAA"/>\n</PROPERTIES>#' "$settings"
grep -q 'val="-5.AAAA"' "$settings" || { echo "could not damage the settings"; cat "$settings"; exit 1; }
cp "$settings" "$work/damaged"
start_app
quit_app HUP
grep -q '^Larimo ZX: the stored state could not be read' "$work/app.log" \
  || { echo "no line about the stored state on stderr"; cat "$work/app.log"; exit 1; }
cmp -s "$work/damaged" "$settings.damaged" || { echo "the damaged settings were not kept"; ls -l "$HOME/.config"; exit 1; }
grep -Eq 'name="filterState" val="[0-9]+\.' "$settings" \
  || { echo "no state stored at SIGHUP"; cat "$settings"; exit 1; }
echo "app started with a damaged stored state, kept a copy, and stored its state at SIGHUP"

start_app INT,HUP
signals_are SigIgn INT HUP || exit 1
signals_are SigCgt TERM || exit 1
quit_app TERM
echo "app started with SIGINT and SIGHUP ignored kept them ignored, and quit cleanly at SIGTERM"
