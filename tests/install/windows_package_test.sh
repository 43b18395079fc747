#!/usr/bin/env bash
# The Windows installer under Wine, in a Wine prefix of its own: installed
# silently, the installed tessary-cli dithers the bundled sample byte for byte
# as this system's does, the installed window starts (offscreen) and stays up,
# the Start menu entry and the "Open with" entry for .ppm are there; then
# uninstalled silently, nothing of it is left, files or registry.
# Usage: windows_package_test.sh SETUP.EXE HOST_TESSARY_CLI DEPS
set -u
setup=$1 host_cli=$2 deps=$3
scratch=$(mktemp -d)
trap '/usr/lib/wine/wineserver -k 2>/dev/null; rm -rf "$scratch"' EXIT
export WINEPREFIX=$scratch/wine WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
wine=/usr/lib/wine/wine64
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
check() { echo "ok: $*"; }

mkdir -p "$WINEPREFIX"
/usr/lib/wine/wineserver -p
$wine wineboot --init >/dev/null 2>&1
root=$WINEPREFIX/drive_c/Tessary
$wine "$setup" /S /D='C:\Tessary' >/dev/null 2>&1
[ -x "$root/bin/tessary.exe" ] && check "installed into C:\\Tessary" || fail "nothing installed: $(ls "$WINEPREFIX/drive_c")"

# The classic run's bytes, as this system's tessary-cli writes them.
cp "$root/share/tessary/sample.ppm" "$scratch/sample.ppm"
"$host_cli" -q "$scratch/sample.ppm" "$scratch/expected.ppm" bayer8 || fail "the host's tessary-cli failed"
(cd "$scratch" && $wine 'C:\Tessary\bin\tessary-cli.exe' -q sample.ppm installed.ppm bayer8 >"$scratch/cli.out" 2>&1)
status=$?
if [ $status -eq 0 ] && cmp -s "$scratch/expected.ppm" "$scratch/installed.ppm"; then
  check "the installed tessary-cli takes bayer8 by name and writes the same bytes"
else
  fail "installed tessary-cli: exit $status: $(cat "$scratch/cli.out")"
fi
(cd "$scratch" && $wine 'C:\Tessary\bin\tessary-cli.exe' -q sample.ppm installed.png blue64 >/dev/null 2>&1) &&
  [ "$(head -c 4 "$scratch/installed.png" | od -An -c | tr -d ' ')" = "211PNG" ] &&
  check "and PNG" || fail "the installed tessary-cli wrote no PNG"

# The window: the platform plugin for a display-less start is the build's, not
# the package's, which holds only the windows one.
offscreen=$(winepath -w "$deps/plugins/platforms" 2>/dev/null || echo "Z:${deps//\//\\}\\plugins\\platforms")
timeout 20 $wine 'C:\Tessary\bin\tessary.exe' -platformpluginpath "$offscreen" -platform offscreen >"$scratch/window.out" 2>&1
status=$?
[ $status -eq 124 ] && check "the installed window starts and stays up" ||
  fail "the installed window ended with $status: $(cat "$scratch/window.out")"

menu=$(find "$WINEPREFIX/drive_c" -iname 'Tessary.lnk' | head -n 1)
[ -n "$menu" ] && check "Start menu entry" || fail "no Start menu entry"
$wine reg query 'HKCR\.ppm\OpenWithProgids' /v Tessary.PortablePixmap >/dev/null 2>&1 &&
  check "Open with for .ppm" || fail "no Open with entry for .ppm"
$wine reg query 'HKCR\Tessary.PortablePixmap\shell\open\command' >/dev/null 2>&1 ||
  fail "no open command for the program id"

# The uninstaller runs a copy of itself from the temporary folder and returns.
$wine 'C:\Tessary\uninstall.exe' /S >/dev/null 2>&1
for _ in $(seq 100); do [ -e "$root" ] || break; sleep 0.3; done

[ -e "$root" ] && fail "left behind: $(find "$root" | head)" || check "uninstalled: C:\\Tessary is gone"
[ -z "$(find "$WINEPREFIX/drive_c" -iname 'Tessary.lnk')" ] && check "the Start menu entry is gone" || fail "the Start menu entry is left"
for key in 'HKCR\Tessary.PortablePixmap' 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Tessary'; do
  $wine reg query "$key" >/dev/null 2>&1 && fail "registry key $key is left"
done
$wine reg query 'HKCR\.ppm\OpenWithProgids' /v Tessary.PortablePixmap >/dev/null 2>&1 && fail "the Open with entry is left"

[ $failures -eq 0 ] && echo "the Windows package installs, works and uninstalls" || echo "$failures failures"
exit $((failures > 0))
