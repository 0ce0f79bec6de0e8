#!/usr/bin/env bash
# Runs the standalone app end to end as a user would on Linux without a sound
# card: a private JACK server (dummy backend), a private X display and a
# private HOME whose settings file selects JACK and unmutes the input.
# Usage: run.sh APP CLIENT WINDOW [REPORT]
#   APP     the "Larimo ZX" standalone binary
#   CLIENT  larimo_e2e_client (plays and records through the app's JACK ports)
#   WINDOW  larimo_e2e_window (finds the app's window by its process, presses
#           its close button, clicks in it)
#   REPORT  where to write the measured figures (delays, errors, CPU use)
#
# 0. Control without the app: our client through a plain wire of its own;
#    JACK's graph adds exactly one period to that loop, bit for bit.
# 1. Saved state mix 40 % and bypass on (two parameters; the rest default):
#    the output is the input through the 4 kHz all-pass at the reported
#    latency plus one JACK period. Quit with SIGINT, which stores the state as
#    the close button does: all eleven parameters, mix 40 and bypass on, with
#    the JACK set-up and the unmuted input.
# 2. Second start from those settings: bypass still on (same check). Quit with
#    the window's close button; the same state is stored.
# 3. First start (no saved state): speech comes out finite, processed and at
#    the same delay; then the app's CPU use in real time is printed.
# 4. Damaged stored states, crafted ones among them, one start each: the app
#    shows its window, starts with its defaults (speech is processed), says so
#    in one line on stderr, keeps a copy of the settings file as it was, quits
#    cleanly and stores the default state over the damaged one, keeping the
#    JACK set-up and the unmuted input. Then settings files damaged as a whole
#    (cut short, other bytes, past the size bound with a deeply nested
#    state, text beside elements as such and as an escaped value): the same,
#    but with default settings throughout. After each, a second start from
#    what the app stored says nothing and keeps no further copy.
# 5. Quitting by signal stores what the user changed: Bypass clicked on, then
#    SIGTERM; the next start is bypassed. Auto Gain clicked off, then SIGINT;
#    the next start carries both and stores them again at its close button.
#    Each click is real input, and the signal goes only once the switch shows
#    the click: what the app had taken before the signal must be stored.
#    Bypass clicked on, then at once (not waiting to see the click) SIGTERM
#    and SIGHUP back to back, as at logout: the app quits cleanly, the click
#    that reached it before the signals is stored, the next start is bypassed.
#    (With Auto Gain off the bypassed output is not checked against the
#    all-pass: the processed path, louder then, leaks a trace some 94 dB down
#    through the bypass crossfade, over that check's bound.)
# 6. Start and quit times: the normal settings file, then a large one within
#    what the app reads (the JACK set-up with 4096 channel bits each way and
#    64 MIDI inputs, 360 further values of 450 bytes: some 180 KB, 430
#    elements), then what that start stored. Each start shows its window,
#    processes speech, says nothing on stderr and quits at SIGTERM, storing
#    every value it was given. The times to the window and to the exit go to
#    the report; the large file's may exceed the normal file's by 2 s at
#    most. Both take well under a second here: the bound catches a hang or a
#    reading that grows with the square of the file, not a busy machine.
set -u

app="$1"
client="$2"
window_tool="$3"
report="${4:-}"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
rate=48000
period=256
cpu_seconds="${LARIMO_E2E_CPU_SECONDS:-10}"

work="$(mktemp -d)"
pids=()
app_pid=""
jack_name="larimo-e2e-$$"
jack_started=""

stop_pid() { # SIGTERM, then SIGKILL after 5 s
  local p="$1"
  kill -TERM "$p" 2>/dev/null || return 0
  for _ in $(seq 50); do kill -0 "$p" 2>/dev/null || return 0; sleep 0.1; done
  echo "process $p still runs 5 s after SIGTERM: SIGKILL"
  kill -KILL "$p" 2>/dev/null
}
cleanup() {
  [ -n "$app_pid" ] && stop_pid "$app_pid"
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do stop_pid "${pids[$i]}"; done
  # What a killed server of ours leaves in shared memory, under its name only.
  if [ -n "$jack_started" ]; then
    rm -f /dev/shm/jack_"$jack_name"_* /dev/shm/jack_sem.*_"$jack_name"_*
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

write_report() {
  [ -n "$report" ] && grep -v '^ok: ' "$work/client.out" >"$report" 2>/dev/null
  return 0
}
fail() {
  echo "FAIL: $*"
  write_report
  for f in "$work"/app*.log "$work/jackd.log"; do
    [ -s "$f" ] && { echo "--- $(basename "$f") (last lines)"; tail -n 20 "$f"; }
  done
  exit 1
}
step() { echo; echo "=== $*" | tee -a "$work/client.out"; }
client() { # the client's output goes to the log and, figures only, to the report
  "$client" "$@" 2>&1 | tee -a "$work/client.out"
  return "${PIPESTATUS[0]}"
}

# An X display of our own: Xvfb picks a free number and tells it. Without a
# window manager the close-button protocol's atoms must exist before the app
# starts (it looks them up then); -noreset keeps them when no client is left.
Xvfb -displayfd 3 -noreset -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || fail "Xvfb did not start"
export DISPLAY=":$(head -n1 "$work/display")"
"$window_tool" --prepare || fail "no X display at $DISPLAY"

# A JACK server of our own, by name, so that nothing else can clash with it;
# every client (ours and the app) finds it through JACK_DEFAULT_SERVER.
export JACK_DEFAULT_SERVER="$jack_name"
export JACK_NO_START_SERVER=1
jackd -n "$jack_name" --no-realtime -d dummy -r "$rate" -p "$period" -C 2 -P 2 >"$work/jackd.log" 2>&1 &
pids+=($!)
jack_started=1
for _ in $(seq 100); do jack_lsp >/dev/null 2>&1 && break; sleep 0.1; done
jack_lsp 2>/dev/null | grep -q '^system:capture_1$' || fail "the JACK server '$JACK_DEFAULT_SERVER' did not start"
echo "JACK server '$JACK_DEFAULT_SERVER': dummy backend, $rate Hz, period $period; display $DISPLAY"

# A private HOME: JUCE's standalone wrapper keeps its settings in
# ~/.config/"Larimo ZX.settings" (XML PropertiesFile). The audio set-up selects
# JACK's "system" client for input and output (JUCE opens its own JACK client
# "Larimo ZX" with ports in_1, in_2, out_1, out_2); the input is unmuted.
export HOME="$work/home"
settings="$HOME/.config/Larimo ZX.settings"
mkdir -p "$HOME/.config"
write_settings() { # [filterState value]
  {
    echo '<?xml version="1.0" encoding="UTF-8"?>'
    echo '<PROPERTIES>'
    echo '  <VALUE name="audioSetup">'
    echo '    <DEVICESETUP deviceType="JACK" audioOutputDeviceName="system" audioInputDeviceName="system"'
    echo '                 audioDeviceInChans="11" audioDeviceOutChans="11"/>'
    echo '  </VALUE>'
    echo '  <VALUE name="shouldMuteInput" val="0"/>'
    [ -n "${1:-}" ] && echo "  <VALUE name=\"filterState\" val=\"$1\"/>"
    echo '</PROPERTIES>'
  } >"$settings"
}

run_count=0
# A script's background job starts with SIGINT ignored, which the app keeps;
# it starts here as from a terminal, with SIGINT at its default.
start_app() {
  run_count=$((run_count + 1))
  env --default-signal=INT "$app" >"$work/app$run_count.log" 2>&1 &
  app_pid=$!
  echo "app started (pid $app_pid)"
}
wait_app_exit() { # what
  for _ in $(seq 500); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.02; done
  kill -0 "$app_pid" 2>/dev/null && fail "the app still runs 10 s after $1"
  wait "$app_pid"
  local rc=$?
  app_pid=""
  [ "$rc" -eq 0 ] || fail "the app exited with status $rc after $1"
  echo "ok: the app quit cleanly after $1"
}
quit_app_signal() { # INT, TERM or HUP
  kill -"$1" "$app_pid"
  wait_app_exit "SIG$1"
}
quit_app_sigint() { quit_app_signal INT; }
quit_app_logout() { # logout: SIGTERM, then SIGHUP straight away
  kill -TERM "$app_pid"
  kill -HUP "$app_pid"
  wait_app_exit "SIGTERM and SIGHUP back to back"
}
quit_app_close_button() {
  "$window_tool" close "$app_pid" || fail "could not press the window's close button"
  wait_app_exit "its window's close button"
}

wait_window() { "$window_tool" find "$app_pid" >/dev/null; } # at most 10 s

# The app's last start said nothing on stderr of its own (the ALSA library's
# complaint about a missing MIDI sequencer is not the app's).
said_nothing() { # when
  local said
  said="$(grep '^Larimo ZX:' "$work/app$run_count.log")"
  [ -z "$said" ] || fail "$1, the app said: $said"
  echo "ok: the app said nothing on stderr"
}
now_ms() { date +%s%3N; }

# The editor's place in the app's window: a screenshot of the app's window,
# and the smoke test's check finds the editor in it. The editor paints some
# time after the window shows: up to 10 s of screenshots. Prints "X Y".
editor_origin() {
  local win found deadline=$((SECONDS + 10))
  while :; do
    win="$("$window_tool" find "$app_pid")" || return 1
    if timeout 10 import -window "$win" "$work/window.png"; then
      "$here/../app/check-screenshot.sh" "$work/window.png" >"$work/window-check.log" 2>&1
      found="$(sed -n 's/^editor found at (\([0-9]*\), \([0-9]*\)), 860 x 580,.*/\1 \2/p' "$work/window-check.log")"
      [ -n "$found" ] && { echo "$found"; return 0; }
    fi
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.2
  done
}
find_editor() {
  read -r editor_x editor_y <<<"$(editor_origin)"
  [ -n "${editor_y:-}" ] || { cat "$work/window-check.log" 2>/dev/null; fail "could not find the editor in the window"; }
  echo "editor at ($editor_x, $editor_y) in the window"
}
# Clicks a switch with real input once its knob shows (the centre of the knob
# has the knob's colour: dim when off, white when on) and waits (up to 10 s)
# for the click's visible effect: the knob leaves that place. Only then has
# the app taken the click.
# With --no-wait it returns once the click is sent (the X server has it).
click_editor() { # what X Y KNOB_X KNOB_Y KNOB_COLOUR [--no-wait], in editor coordinates
  local said
  said="$("$window_tool" click "$app_pid" $((editor_x + $2)) $((editor_y + $3)) \
    $((editor_x + $4)) $((editor_y + $5)) "$6" ${7:-})" || fail "could not click $1, or the click showed no effect"
  echo "ok: clicked $1; $said"
}

# --- 0. JACK's own delay in this loop --------------------------------------------
step "0. control: a plain wire of ours in the app's place"
client loop-control || fail "the loop through a wire"

# --- 1. saved state: mix 40 %, bypass on ---------------------------------------
step "1. start with a saved state (mix 40 %, bypass on): bypassed output"
state="$("$client" state-encode '<?xml version="1.0" encoding="UTF-8"?> <PARAMETERS><PARAM id="mix" value="40.0"/><PARAM id="bypass" value="1.0"/></PARAMETERS>')" \
  || fail "could not encode the state"
write_settings "$state"
start_app
client bypass || fail "bypassed output (first start)"
quit_app_sigint
client settings "$settings" --complete mix=40 bypass=1 || fail "the state stored at SIGINT"

# --- 2. second start from those settings ----------------------------------------
step "2. second start from the settings the first left: bypass still on"
start_app
client bypass || fail "bypassed output (second start)"
quit_app_close_button
client settings "$settings" --complete mix=40 bypass=1 \
  || fail "the state the app saved at its close button"

# --- 3. defaults, speech -----------------------------------------------------------
step "3. first start (defaults): speech through the app, then real-time CPU use"
espeak-ng -w "$work/speech.wav" \
  "She sells sea shells by the seashore. Six sharp scissors, please; it is a sunny Tuesday." \
  >/dev/null 2>&1 || fail "espeak-ng could not speak"
sox "$work/speech.wav" -t raw -e floating-point -b 32 -c 1 -r "$rate" "$work/speech.f32" \
  || fail "sox could not convert the speech"
write_settings ""
start_app
client speech "$work/speech.f32" --cpu-pid "$app_pid" --cpu-seconds "$cpu_seconds" \
  || fail "speech through the app at its defaults"
quit_app_sigint

# --- 4. damaged stored states and settings files ---------------------------------------
encode() { "$client" state-encode "$@" || fail "could not encode a state"; }
params='<PARAM id="mix" value="40.0"/><PARAM id="bypass" value="1.0"/>'
declaration='<?xml version="1.0" encoding="UTF-8"?> '
entities='<!ENTITY a "aaaaaaaaaa">'
previous=a
for e in b c d e f g h i j; do
  entities+="<!ENTITY $e \"$(printf "&$previous;%.0s" $(seq 10))\">"
  previous=$e
done
nested="$(printf '<a>%.0s' $(seq 100000))$(printf '</a>%.0s' $(seq 100000))"
# KIND|what|stored text: a damaged state in a readable file ("state"), or a
# file damaged as a whole ("file": "cut" short, replaced by other "bytes",
# holding the "state:" given, or replaced by the text given). The crafted
# ones say what JUCE's own reading and writing would have done.
damaged=(
  "state|a negative byte count|-5.AAAA"
  "state|a byte count past every integer|99999999999999999999.AAAA"
  "state|a NaN value|$(encode "$declaration<PARAMETERS><PARAM id=\"mix\" value=\"nan\"/></PARAMETERS>")"
  "state|a value that is not a number|$(encode "$declaration<PARAMETERS><PARAM id=\"mix\" value=\"abc\"/></PARAMETERS>")"
  "state|text that is not UTF-8|$(encode "$declaration<PARAMETERS>$params"$'<!-- \xf0\x28 -->'"</PARAMETERS>")"
  "state|another root tag|$(encode "$declaration<OTHERPLUGIN>$params</OTHERPLUGIN>")"
  "state|a blob cut short|$(encode "$declaration<PARAMETERS>$params</PARAMETERS>" 60)"
  "state|nested entities (JUCE: an endless loop)|$(encode "<!DOCTYPE P [$entities]><PARAMETERS note=\"&j;\">$params</PARAMETERS>")"
  "state|a base64: attribute of -1 bytes (JUCE: std::bad_alloc)|$(encode '<PARAMETERS base64:x="-1."/>')"
  "state|a base64: attribute of 50 MB (JUCE: an 89 MB settings file)|$(encode "<PARAMETERS base64:x=\"50000000.\">$params</PARAMETERS>")"
  "file|930 KB, a stored state of 100 000 nested elements (JUCE: a segmentation fault)|state:$(encode - <<<"<PARAMETERS>$nested</PARAMETERS>")"
  "file|the settings file cut short (its first 80 %)|cut"
  "file|a settings file of bytes that are not XML|bytes"
  "file|text beside elements in a value (JUCE's writer: a crash at every start)|<PROPERTIES><VALUE name=\"note\"><X>t<Y><Z/></Y></X></VALUE></PROPERTIES>"
  "file|the same as an escaped value, which JUCE saves as such elements (JUCE's writer: a crash at the next start)|<PROPERTIES><VALUE name=\"note\" val=\"&lt;X&gt;t&lt;Y&gt;&lt;Z/&gt;&lt;/Y&gt;&lt;/X&gt;\"/></PROPERTIES>"
)
quits=(INT TERM close)
for i in "${!damaged[@]}"; do
  IFS='|' read -r kind what text <<<"${damaged[$i]}"
  step "4.$((i + 1)). start with a damaged $( [ "$kind" = file ] && echo "settings file" || echo "stored state"): $what"
  rm -f "$settings".damaged*
  if [ "$kind" = file ]; then
    write_settings "$(encode "$declaration<PARAMETERS>$params</PARAMETERS>")"
    case "$text" in
      cut) head -c $(( $(stat -c %s "$settings") * 4 / 5 )) "$settings" >"$work/cut" && mv "$work/cut" "$settings" ;;
      bytes) seq 1000 | gzip -n >"$settings" ;; # the same binary bytes every time
      state:*) write_settings "${text#state:}" ;;
      *) printf '%s\n' "$text" >"$settings" ;;
    esac
    line='the settings file could not be read'
  else
    write_settings "$text"
    line='the stored state could not be read'
  fi
  cp "$settings" "$work/as-written"
  start_app
  wait_window || fail "no window within 10 s after a damaged $kind ($what)"
  # With the file lost, so is the JACK set-up: no sound to check then.
  if [ "$kind" = state ]; then
    client speech "$work/speech.f32" || fail "speech through the app after a damaged state ($what)"
  fi
  quit="${quits[$((i % ${#quits[@]}))]}"
  if [ "$quit" = close ]; then quit_app_close_button; else quit_app_signal "$quit"; fi

  log="$work/app$run_count.log"
  lines="$(grep -c "$line" "$log")"
  [ "$lines" -eq 1 ] || fail "expected one line saying '$line' on stderr, found $lines"
  echo "ok: stderr says: $(grep "$line" "$log")"
  cmp -s "$work/as-written" "$settings.damaged" || fail "the damaged settings are not kept as written ($what)"
  echo "ok: the settings file as it was is kept in $(basename "$settings").damaged"
  if [ "$kind" = state ]; then
    client settings "$settings" --complete || fail "the settings after a damaged state ($what)"
  else
    client settings "$settings" --complete --any-device || fail "the settings after a damaged file ($what)"
  fi

  # What the app stored in place of the damaged one reads back without a word.
  start_app
  wait_window || fail "no window within 10 s after the start from what the app stored ($what)"
  quit="${quits[$(((i + 1) % ${#quits[@]}))]}"
  if [ "$quit" = close ]; then quit_app_close_button; else quit_app_signal "$quit"; fi
  said_nothing "starting from what it stored after a damaged $kind ($what)"
  [ "$(ls "$settings".damaged* | wc -l)" -eq 1 ] || fail "another damaged copy after the start from what the app stored ($what)"
done

# --- 5. quitting by signal stores the state --------------------------------------------
step "5.1. Bypass clicked on, then SIGTERM: stored, and the next start is bypassed"
rm -f "$settings".damaged*
write_settings ""
start_app
find_editor
click_editor "the Bypass switch" 707 28 665 28 808080
quit_app_signal TERM
client settings "$settings" --complete bypass=1 || fail "the state stored at SIGTERM"
start_app
client bypass || fail "bypassed output after the state stored at SIGTERM"

step "5.2. Auto Gain clicked off, then SIGINT: stored, and the next start carries both"
# The bypass frame hides the editor from the screenshot check; the window
# and the editor in it are laid out as at the first start.
click_editor "the Auto Gain switch" 476 530 441 530 ffffff
quit_app_sigint
client settings "$settings" --complete bypass=1 autoGain=0 || fail "the state stored at SIGINT"
# Restored, the close button stores both again; a start that lost them would
# store the defaults.
start_app
wait_window || fail "no window after the restart"
quit_app_close_button
client settings "$settings" --complete bypass=1 autoGain=0 || fail "the state restored after SIGINT"

step "5.3. Bypass clicked on, then at once SIGTERM and SIGHUP back to back (logout): stored, and the next start is bypassed"
write_settings ""
start_app
find_editor
click_editor "the Bypass switch" 707 28 665 28 808080 --no-wait
quit_app_logout
client settings "$settings" --complete bypass=1 || fail "the state stored at logout"
start_app
client bypass || fail "bypassed output after the state stored at logout"
quit_app_sigint
[ -z "$(ls "$settings".damaged* 2>/dev/null)" ] || fail "a damaged copy where no state was damaged"

# --- 6. start and quit times, with a large settings file ---------------------------------
# The settings of a big studio, and then some, yet well within what the app
# reads (at most 256 KiB, 512 elements, 2048 attributes, values of 32 KiB):
# the JACK set-up above with 4096 channel bits chosen each way and 64 MIDI
# inputs, and 360 further values, one for each take of a session, with notes.
write_large_settings() {
  write_settings ""
  awk -v bits="$(printf '1%.0s' $(seq 4096))" -v midi=64 -v takes=360 \
    -v notes="$(printf 'level fine, breath noise at the start; %.0s' $(seq 9))" '
    / audioDeviceInChans="11" audioDeviceOutChans="11"\/>$/ {
      sub(/audioDeviceInChans="11" audioDeviceOutChans="11"\/>$/, "audioDeviceInChans=\"" bits "\" audioDeviceOutChans=\"" bits "\">")
      print
      for (i = 1; i <= midi; i++)
        printf "      <MIDIINPUT name=\"Stage box %02d\" identifier=\"stagebox-%02d.studio.example\"/>\n", i, i
      print "    </DEVICESETUP>"
      next
    }
    /^<\/PROPERTIES>$/ {
      for (i = 1; i <= takes; i++)
        printf "  <VALUE name=\"session.take%04d\" val=\"https://studio.example/sessions/take%04d.wav; gain -3.5 dB; pan 25 %% left; %s\"/>\n", i, i, notes
    }
    { print }' "$settings" >"$work/large" && mv "$work/large" "$settings"
  [ "$(grep -c '<MIDIINPUT ' "$settings")" -eq 64 ] && [ "$(grep -c '<VALUE name="session\.take' "$settings")" -eq 360 ] \
    || fail "could not write the large settings file"
}
settings_figures() {
  echo "$(stat -c %s "$settings") bytes, $(grep -o '<[A-Za-z]' "$settings" | wc -l) elements," \
    "$(sed 1d "$settings" | grep -o '[-A-Za-z0-9_:.]*="' | wc -l) attributes"
}

# START|what: the normal settings file, the large one, or what the previous
# start stored. The first start's times are the measure for the others.
timed=(
  "normal|the normal settings file"
  "large|a large settings file"
  "stored|what the start from the large file stored"
)
for i in "${!timed[@]}"; do
  IFS='|' read -r how what <<<"${timed[$i]}"
  step "6.$((i + 1)). start and quit times: $what"
  case "$how" in
    normal) write_settings "" ;;
    large) write_large_settings ;;
  esac
  takes="$(grep -c '<VALUE name="session\.take' "$settings")"
  figures="$(settings_figures)"

  started="$(now_ms)"
  start_app
  wait_window || fail "no window within 10 s after starting from $what"
  window_ms=$(($(now_ms) - started))
  client speech "$work/speech.f32" || fail "speech through the app started from $what"
  quitting="$(now_ms)"
  quit_app_signal TERM
  quit_ms=$(($(now_ms) - quitting))
  echo "$what ($figures): window after $window_ms ms, exit $quit_ms ms after SIGTERM" | tee -a "$work/client.out"

  said_nothing "starting from $what"
  client settings "$settings" --complete || fail "the settings stored after starting from $what"
  [ "$(grep -c '<VALUE name="session\.take' "$settings")" -eq "$takes" ] \
    || fail "the settings stored after starting from $what do not hold the $takes takes' values"
  [ -z "$(ls "$settings".damaged* 2>/dev/null)" ] || fail "a damaged copy of $what"

  if [ "$how" = normal ]; then
    normal_window_ms=$window_ms
    normal_quit_ms=$quit_ms
  else
    [ "$window_ms" -le $((normal_window_ms + 2000)) ] \
      || fail "starting from $what, the window showed after $window_ms ms: over 2 s later than from the normal settings file ($normal_window_ms ms)"
    [ "$quit_ms" -le $((normal_quit_ms + 2000)) ] \
      || fail "starting from $what, the app exited $quit_ms ms after SIGTERM: over 2 s later than from the normal settings file ($normal_quit_ms ms)"
  fi
done

write_report
echo
echo "app end-to-end: all checks passed"
