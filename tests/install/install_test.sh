#!/usr/bin/env bash
# make test-install: installs into a scratch folder and checks the tree and what
# desktops read from it, builds the Debian package and lints it, installs the
# package into a scratch root (and on CI into the machine itself), runs what it
# installed and removes it again.
set -uo pipefail
build=$(realpath "${1:-build}")
cd "$(dirname "$0")/../.."
scratch=$(mktemp -d)
on_machine=
cleanup() {
  if [ -n "$on_machine" ]; then
    DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq -o DPkg::Lock::Timeout=300 tessary >/dev/null 2>&1 || echo "could not remove the package tessary"
  fi
  rm -rf "$scratch"
}
trap cleanup EXIT

passed=0
failed=0
# check NAME COMMAND...: passes when COMMAND succeeds; its output is shown when it fails.
# check_quiet NAME COMMAND...: passes when COMMAND succeeds and prints nothing.
run_check() {
  local quiet=$1 name=$2 output status
  shift 2
  output=$("$@" 2>&1)
  status=$?
  if [ $status -eq 0 ] && { [ "$quiet" = no ] || [ -z "$output" ]; }; then
    passed=$((passed + 1))
    echo "ok   $name"
  else
    failed=$((failed + 1))
    echo "FAIL $name (exit $status)"
    [ -z "$output" ] || printf '%s\n' "$output" | sed 's/^/     /'
  fi
}
check() { run_check no "$@"; }
check_quiet() { run_check yes "$@"; }

# Every option that a program's --help prints, one a line.
options_of_help() { "$@" --help | grep -oE '(^|[][ ,|(])--?[A-Za-z][A-Za-z-]*' | sed -E 's/^[][ ,|(]//' | sort -u; }
# Prints each line of standard input that does not occur in FILE.
missing_from() {
  local file=$1 word
  while read -r word; do grep -qF -e "$word" "$file" || echo "$word is missing from $file"; done
}

version=$("$build/cli/tessary-cli" --version | awk '{print $2}')
id=$(basename "$build"/packaging/*.desktop .desktop)
sizes="16 32 48 64 128 256"

# --- make install into a scratch DESTDIR, with a prefix of its own
dest=$scratch/dest
prefix=/opt/tessary-test
root=$dest$prefix
make -s --no-print-directory install BUILD="$build" PREFIX="$prefix" DESTDIR="$dest" >/dev/null
expected_tree() {
  echo bin/tessary
  echo bin/tessary-cli
  echo bin/tessary-matrix
  echo share/applications/$id.desktop
  for size in $sizes; do echo share/icons/hicolor/${size}x$size/apps/$id.png; done
  echo share/icons/hicolor/scalable/apps/$id.svg
  echo share/man/man1/tessary.1.gz
  echo share/man/man1/tessary-cli.1.gz
  echo share/man/man1/tessary-matrix.1.gz
  echo share/metainfo/$id.metainfo.xml
  echo share/doc/tessary/README.md
  (cd docs && find . -type f | sed 's|^\./|share/doc/tessary/docs/|')
  echo share/doc/tessary/changelog.gz
  echo share/doc/tessary/copyright
  (cd examples && find . -type f | sed 's|^\./|share/doc/tessary/examples/|')
  (cd examples && find . -type f -name '*.txt' | sed 's|^\./|share/tessary/matrices/|')
}
check_quiet "make install lays out the tree under DESTDIR and PREFIX" \
  diff <(expected_tree | sort) <(cd "$root" && find . -type f -o -type l | sed 's|^\./||' | sort)
icon_files() {
  for size in $sizes; do
    file -b "$root/share/icons/hicolor/${size}x$size/apps/$id.png" | grep -q "^PNG image data, $size x $size," ||
      echo "the ${size}x$size icon is not a PNG of that size"
  done
  grep -q '<svg' "$root/share/icons/hicolor/scalable/apps/$id.svg" || echo "the scalable icon is no SVG"
}
check_quiet "each icon is a PNG of its size, the scalable one an SVG" icon_files
# The installed programs find the bundled matrices by name from any folder.
by_name() {
  local scratch_in=$scratch/by-name
  mkdir -p "$scratch_in"
  (cd "$scratch_in" && "$root/bin/tessary-cli" -q "$root/share/doc/tessary/examples/sample.ppm" out.ppm bayer8) ||
    echo "tessary-cli did not take bayer8 by name"
  cmp -s "$scratch_in/out.ppm" <("$root/bin/tessary-cli" -q "$root/share/doc/tessary/examples/sample.ppm" - \
    "$root/share/tessary/matrices/bayer8.txt") || echo "bayer8 by name is not bayer8.txt"
  (cd "$scratch_in" && "$root/bin/tessary-matrix" --check blue64.txt >/dev/null) ||
    echo "tessary-matrix --check did not take blue64.txt by name"
}
check_quiet "the installed programs take a bundled matrix by name" by_name

# --- what desktops read
desktop=$root/share/applications/$id.desktop
check_quiet "desktop-file-validate" desktop-file-validate "$desktop"
desktop_entry() {
  grep -qx "Exec=tessary %f" "$desktop" || echo "Exec does not start tessary with the file"
  grep -qx "Icon=$id" "$desktop" || echo "Icon does not name the installed icon $id"
  # Every format the window reads, in the entry and in the metainfo alike.
  for type in image/x-portable-pixmap image/x-portable-graymap image/x-portable-bitmap image/x-portable-anymap \
      image/png image/jpeg; do
    grep -q "^MimeType=.*$type;" "$desktop" || echo "no MimeType $type"
    grep -q "<mediatype>$type</mediatype>" "$root/share/metainfo/$id.metainfo.xml" || echo "no mediatype $type"
  done
  grep -qx "Categories=Graphics;2DGraphics;RasterGraphics;" "$desktop" || echo "other Categories"
  grep -qx "Terminal=false" "$desktop" || echo "Terminal is not false"
}
check_quiet "the desktop entry opens every picture read in tessary and names the icon" desktop_entry
metainfo=$root/share/metainfo/$id.metainfo.xml
check "appstreamcli validate-tree (metainfo, desktop entry, icon)" \
  appstreamcli validate-tree --no-net --strict --no-color "$root"
metainfo_facts() {
  grep -q "<release version=\"$version\"" "$metainfo" || echo "the metainfo's release is not $version"
  grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" || echo "it launches no $id.desktop"
  grep -q '<screenshot type="default">' "$metainfo" || echo "no default screenshot"
}
check_quiet "the metainfo names this release, the desktop entry and a screenshot" metainfo_facts

# --- manual pages: no warnings, and in step with --help and the command-line guide
for page in tessary tessary-cli tessary-matrix; do
  manual=$root/share/man/man1/$page.1.gz
  check_quiet "man --warnings $page.1" \
    sh -c "LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z '$manual' >/dev/null"
  check_quiet "groff -man -ww $page.1" sh -c "zcat '$manual' | groff -man -ww -z"
  MANWIDTH=200 man -E ascii -l "$manual" > "$scratch/$page.txt" 2>/dev/null
  check_quiet "$page.1 carries version $version" sh -c "grep -q 'Tessary $version' '$scratch/$page.txt' || echo no"
done
{ options_of_help "$build/cli/tessary-cli"; printf '%s\n' --help --version; } > "$scratch/cli-options"
check_quiet "every option of tessary-cli --help is in its manual page" \
  missing_from "$scratch/tessary-cli.txt" < "$scratch/cli-options"
check_quiet "every option of tessary-cli --help is in docs/command-line.md" \
  missing_from docs/command-line.md < <(options_of_help "$build/cli/tessary-cli")
{ options_of_help "$build/matrixgen/tessary-matrix"; printf '%s\n' --help --version; } > "$scratch/matrix-options"
check_quiet "every option of tessary-matrix --help is in its manual page" \
  missing_from "$scratch/tessary-matrix.txt" < "$scratch/matrix-options"
QT_QPA_PLATFORM=offscreen options_of_help "$build/ui/tessary" 2>/dev/null > "$scratch/window-options"
check_quiet "every option of tessary --help is in its manual page" \
  missing_from "$scratch/tessary.txt" < "$scratch/window-options"

# --- the Debian package
make -s --no-print-directory deb BUILD="$build" >/dev/null
deb=$build/tessary_${version}_$(dpkg --print-architecture).deb
check "make deb writes $(basename "$deb")" test -s "$deb"
package_fields() {
  local depends library
  depends=$(dpkg-deb -f "$deb" Depends)
  for library in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6; do
    grep -qE "(^|, )${library//+/\\+} " <<<"$depends" || echo "Depends lacks $library: $depends"
  done
  [ "$(dpkg-deb -f "$deb" Section)" = graphics ] || echo "Section is not graphics"
  [ "$(dpkg-deb -f "$deb" Description | wc -l)" -gt 3 ] || echo "no long description"
}
check_quiet "the package's dependencies come from the binaries" package_fields
check_quiet "the package holds the same tree as make install" \
  diff <(expected_tree | sort) <(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sed 's|^\./usr/||' | sort)
check "lintian: no errors, no warnings" lintian --fail-on error,warning "$deb"
echo "     lintian's info tags:"
lintian --display-info "$deb" 2>/dev/null | grep '^I:' | sed 's/^/       /'

# --- the package in a scratch root: dpkg's own bookkeeping over the machine's
# libraries, whose packages the scratch root does not know.
system=$scratch/root
mkdir -p "$system/var/lib/dpkg/info" "$system/var/lib/dpkg/updates"
touch "$system/var/lib/dpkg/status"
scratch_dpkg() { dpkg --root="$system" --force-depends --force-not-root "$@"; }
apt_would_install() {
  local plan
  plan=$(apt-get install --simulate -o Debug::NoLocking=1 "$deb" 2>&1) || { echo "$plan"; return 1; }
  grep '^Remv ' <<<"$plan"
  return 0
}
check_quiet "apt can install the package here, removing nothing" apt_would_install
check "dpkg installs the package into a scratch root" scratch_dpkg -i "$deb"
examples=$system/usr/share/doc/tessary/examples
"$build/cli/tessary-cli" examples/sample.ppm "$scratch/expected.ppm" examples/bayer8.txt > "$scratch/expected.log"
installed_programs() {
  local cli=$system/usr/bin/tessary-cli
  [ "$("$cli" --version)" = "tessary-cli $version" ] || echo "tessary-cli --version says $("$cli" --version)"
  (cd "$scratch" && "$cli" "$examples/sample.ppm" installed.ppm "$examples/bayer8.txt" > installed.log) ||
    echo "the example run failed"
  cmp -s "$scratch/installed.ppm" "$scratch/expected.ppm" || echo "the example's picture differs from the build's"
  [ "$(sed 1,4d "$scratch/installed.log")" = "$(sed 1,4d "$scratch/expected.log")" ] || echo "the example's log differs"
  local matrix=$system/usr/bin/tessary-matrix
  [ "$("$matrix" --version)" = "tessary-matrix $version" ] || echo "tessary-matrix --version says $("$matrix" --version)"
  "$matrix" blue 64 --seed 1 | cmp -s - "$examples/blue64.txt" || echo "tessary-matrix blue 64 differs from the bundled one"
  "$matrix" --check "$examples/cluster8-45.txt" >/dev/null || echo "tessary-matrix --check finds fault with a bundled matrix"
  [ "$(QT_QPA_PLATFORM=offscreen "$system/usr/bin/tessary" --version 2>/dev/null)" = "tessary $version" ] ||
    echo "tessary --version does not say $version"
}
check_quiet "the installed programs say their version and dither the bundled example as the build does" \
  installed_programs
# "Open with" passes the picture: it must land in the picture field, so that Start
# first asks for the picture to write ("Save As"), not the one to read ("Open").
first_dialog_of_start() {
  local display xvfb app window dialog= _
  # The server picks a free display, so no other X server on the machine is touched.
  rm -f "$scratch/display"
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$scratch/display" >/dev/null 2>&1 &
  xvfb=$!
  for _ in $(seq 100); do [ -s "$scratch/display" ] && break; sleep 0.1; done
  display=:$(head -n 1 "$scratch/display")
  [ "$display" != : ] || { kill "$xvfb" 2>/dev/null; echo "no X server"; return; }
  (cd "$scratch" && DISPLAY=$display XDG_CONFIG_HOME=$scratch/config QT_QPA_PLATFORM=xcb \
     exec "$system/usr/bin/tessary" "$@" >/dev/null 2>&1) &
  app=$!
  for _ in $(seq 100); do
    window=$(DISPLAY=$display xdotool search --onlyvisible --name '^Tessary$' 2>/dev/null | head -n 1)
    [ -n "$window" ] && break
    sleep 0.1
  done
  if [ -n "$window" ]; then
    # A key can be lost while the window is still settling; one that reaches it while
    # a dialog is open goes nowhere, since the window is then blocked.
    for _ in $(seq 5); do
      DISPLAY=$display xdotool windowfocus --sync "$window" 2>/dev/null
      DISPLAY=$display xdotool key --window "$window" Return
      for _ in $(seq 20); do
        dialog=$(DISPLAY=$display xdotool search --onlyvisible --name '^(Open|Save As)$' getwindowname %@ 2>/dev/null | head -n 1)
        [ -n "$dialog" ] && break 2
        sleep 0.1
      done
    done
  fi
  kill "$app" "$xvfb" 2>/dev/null
  wait "$app" "$xvfb" 2>/dev/null
  echo "${dialog:-no dialog}"
}
open_with() {
  local with without
  with=$(first_dialog_of_start "$examples/sample.ppm")
  without=$(first_dialog_of_start)
  [ "$with" = "Save As" ] && [ "$without" = Open ] ||
    echo "Start's first dialog: $with with a picture on the command line, $without without"
}
check_quiet "a picture on the installed tessary's command line lands in the picture field" open_with
removal() {
  scratch_dpkg -r tessary >/dev/null 2>&1 || echo "dpkg -r failed"
  [ ! -e "$system/usr" ] || find "$system/usr" -type f
}
check_quiet "dpkg removes the package again, leaving no file" removal

# --- on CI, a real installation with apt: dependencies, triggers, PATH, man.
if [ "${CI:-}" = true ] && [ "$(id -u)" -eq 0 ] && ! dpkg -s tessary >/dev/null 2>&1; then
  on_machine=1
  check "apt installs the package on the machine" \
    env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq -o DPkg::Lock::Timeout=300 "$deb"
  on_path() {
    [ "$(tessary-cli --version)" = "tessary-cli $version" ] || echo "no tessary-cli $version on PATH"
    [ "$(tessary-matrix --version)" = "tessary-matrix $version" ] || echo "no tessary-matrix $version on PATH"
    man -w tessary >/dev/null && man -w tessary-cli >/dev/null && man -w tessary-matrix >/dev/null ||
      echo "man does not find the pages"
  }
  check_quiet "tessary-cli and tessary-matrix are on PATH and man finds the three pages" on_path
fi

echo "install test: $passed passed, $failed failed"
[ $failed -eq 0 ]
