#!/usr/bin/env bash
# The clock service as the installer sets it up, in a fresh Wine prefix of its
# own inside the build tree: "sattakt-dienst install" sets it up and starts it,
# a client sets the clock through the pipe (Wine's SetSystemTime succeeds
# within half a second of the present and refuses anything else, so the
# machine's clock stays as it is), a request beyond the day, a malformed one
# and one too many are refused; "net stop" stops it and the client says so;
# "sattakt-dienst uninstall" removes it and the client says that. Wine keeps
# no event log but traces each ReportEventW on its "eventlog" channel: the
# service, started by the prefix's first command, writes those to its log.
# installed_service_test.sh WINE SERVICE_EXE TEST_EXE WORK_DIR
set -euo pipefail
wine=$1
service=$2
tests=$3
work=$4

mkdir -p "$work"
work=$(cd "$work" && pwd)
prefix=$(mktemp -d "$work/wine-service.XXXXXX")
export WINEPREFIX=$prefix WINEDEBUG=-all
wineserver=$(dirname "$wine")/wineserver
[ -x "$wineserver" ] || wineserver=wineserver
# Ends this prefix's Wine processes (the service among them), nobody else's.
trap '"$wineserver" -k >/dev/null 2>&1 || true; rm -rf "$prefix" "$prefix.bin" "$prefix.out" "$prefix.events"' EXIT

fail() { echo "installed_service_test: $*" >&2; exit 1; }
client() { SATTAKT_SERVICE_STATE=$1 "$wine" "$tests" --gtest_filter='InstalledService.*' --gtest_brief=1; }
# What a setup command printed: UTF-16 where its output is not a console.
said() { "$wine" "$service" "$@" 2>&1 | iconv -f UTF-16LE -t UTF-8; }

# A copy of its own: the service keeps the setup's log beside its program.
mkdir "$prefix.bin"
cp "$service" "$prefix.bin/"
service=$prefix.bin/$(basename "$service")
events=$prefix.events
# The first command starts the prefix's services, which keep its standard error.
WINEDEBUG=-all,+eventlog "$wine" "$service" install >"$prefix.out" 2>"$events" || fail "install failed"
iconv -f UTF-16LE -t UTF-8 "$prefix.out"
grep -q 'Dienst „sattakt“ läuft' <(iconv -f UTF-16LE -t UTF-8 "$prefix.out") || fail "install did not start the service"
grep -q '^  Dienst „sattakt“ läuft' "$prefix.bin/sattakt-dienst.log" || fail "the setup's log does not say it runs"
"$wine" sc query sattakt | grep -q RUNNING || fail "sc query: not running"
client running

"$wine" net stop sattakt >/dev/null 2>&1 || fail "net stop sattakt failed"
"$wine" sc query sattakt | grep -q STOPPED || fail "sc query: not stopped"
client stopped
"$wine" net start sattakt >/dev/null 2>&1 || fail "net start sattakt failed"
"$wine" sc query sattakt | grep -q RUNNING || fail "sc query: not running again"

out=$(said uninstall) || fail "uninstall failed: $out"
echo "$out"
grep -q 'Dienst „sattakt“ angehalten und entfernt' <<<"$out" || fail "uninstall does not say it removed the service"
if "$wine" sc query sattakt 2>/dev/null | grep -q SERVICE_NAME; then fail "still there after uninstall"; fi
client removed
# The event log got each setting with its correction and the user, and the refusal by the system.
grep -aq 'ReportEventW L"PC-Uhr gestellt: Korrektur [+-][0-9]* ms, angefordert von .' "$events" ||
  fail "no event log entry for the setting"
grep -aq 'ReportEventW L"PC-Uhr nicht nachgef\\00fchrt: Fehler 1314, angefordert von .' "$events" ||
  fail "no event log entry for the refused correction"
# Taking down what is gone already is no error, for an uninstaller run twice.
"$wine" "$service" uninstall >/dev/null 2>&1 || fail "a second uninstall failed"
echo "installed_service_test: set up, served, stopped, removed"
