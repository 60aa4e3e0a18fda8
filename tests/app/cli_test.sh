#!/bin/sh
# The real program's command line: --help and --version print and end with
# status 0 before any window system is needed; a mistake prints the help to
# standard error and ends with status 2.
#   cli_test.sh PROGRAM            Linux: also, without a display the program
#                                  says so in German and ends with status 1.
#   cli_test.sh PROGRAM.exe RUNNER Windows, run through RUNNER (Wine): also the
#                                  same in a console, cmd's, whose code page
#                                  the German text must pass.
set -u
program=$1
runner=${2:-}
out=$(mktemp) err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
failed=0

run() {
  if [ -n "$runner" ]; then "$runner" "$program" "$@"; else "$program" "$@"; fi
}

check() { # expected-status stdout-pattern stderr-pattern arguments...
  status=$1 outPattern=$2 errPattern=$3
  shift 3
  run "$@" >"$out" 2>"$err"
  got=$?
  if [ "$got" -ne "$status" ]; then
    echo "FAIL sattakt $*: status $got, expected $status"; cat "$err"; failed=1
  elif ! grep -q -- "$outPattern" "$out" 2>/dev/null && [ -n "$outPattern" ]; then
    echo "FAIL sattakt $*: standard output lacks '$outPattern'"; cat "$out"; failed=1
  elif [ -z "$outPattern" ] && [ -s "$out" ]; then
    echo "FAIL sattakt $*: standard output not empty"; cat "$out"; failed=1
  elif [ -n "$errPattern" ] && ! grep -q -- "$errPattern" "$err"; then
    echo "FAIL sattakt $*: standard error lacks '$errPattern'"; cat "$err"; failed=1
  elif [ -z "$errPattern" ] && [ -s "$err" ]; then
    echo "FAIL sattakt $*: standard error not empty"; cat "$err"; failed=1
  else
    echo "ok   sattakt $*"
  fi
}

# In cmd's console on a terminal of its own (script), as a user types it; cmd
# says the status the program ended with.
in_console() { # expected-status pattern arguments...
  status=$1 pattern=$2
  shift 2
  windows=$("$runner" winepath -w "$program" | tr -d '\r')
  script -qec "$runner cmd /c '$windows $* & echo status %errorlevel%'" /dev/null </dev/null >"$out" 2>&1
  if ! grep -q -- "$pattern" "$out" || ! grep -q "status $status" "$out"; then
    echo "FAIL sattakt $* in a console: expected '$pattern' and status $status"; cat "$out"; failed=1
  else
    echo "ok   sattakt $* in a console"
  fi
}

if [ -z "$runner" ]; then
  unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM
fi
check 0 "^Aufruf: sattakt" "" --help
check 0 "^sattakt [0-9]" "" --version
check 2 "" "^Aufruf: sattakt" --bogus
check 2 "" "^sattakt: Unbekannte Option „--bogus“" --bogus
check 2 "" "^sattakt: Der Option „--port“ fehlt ihr Wert" --port
check 2 "" "Unerwartetes Argument" extra
check 2 "" "Ungültige Empfängerverzögerung „5000“" --receiver-delay 5000
if [ -n "$runner" ]; then
  in_console 0 "Zeigt die Zeit und den Standort eines GPS-Empfängers" --help
  in_console 2 "Ungültige Empfängerverzögerung „5000“" --receiver-delay 5000
  exit "$failed"
fi
# Without a display the window cannot open: a German line, status 1, no abort.
check 1 "" "^sattakt: Keine grafische Anzeige gefunden"
# A display that is set but answers nobody: Qt's own fatal message becomes the German line.
export DISPLAY=:97
check 1 "" "^sattakt: Die grafische Anzeige :97 ist nicht erreichbar"
unset DISPLAY
exit "$failed"
