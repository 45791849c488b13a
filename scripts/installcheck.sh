#!/usr/bin/env bash
# Checks the installation of a build as a user gets it: installs the build
# into a temporary prefix, validates its desktop entry and AppStream
# metadata, checks that its mime package gives *.zrk and *.zrw their types,
# starts the installed program offscreen on a generated GEDCOM file until it
# has painted its timeline, and makes the Debian package of the same
# installation and checks its contents and dependencies.
# Usage: scripts/installcheck.sh BUILD-FOLDER
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:?usage: installcheck.sh BUILD-FOLDER}" && pwd)
id=com.zo_rak.Razezira
work=$(mktemp -d)
program=""
cleanup() {
  if [ -n "$program" ]; then kill -KILL "$program" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "installcheck: $*" >&2
  exit 1
}

prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" >"$work/install.log" || {
  cat "$work/install.log"
  fail "cmake --install failed"
}
# The package must hold these files, under /usr.
(cd "$prefix" && find . ! -type d | sed 's|^\./|./usr/|' | sort) >"$work/installed.txt"

# What is installed where.
for file in bin/zorak \
  share/zorak/home/config/properties.xml share/zorak/home/config/en_dc.xml \
  share/zorak/home/data/gis/gns/France-fr.zrk \
  "share/applications/$id.desktop" "share/mime/packages/$id.xml" "share/metainfo/$id.metainfo.xml" \
  "share/icons/hicolor/scalable/apps/$id.svg" \
  share/doc/zorak/copyright share/doc/zorak/changelog.gz; do
  [ -e "$prefix/$file" ] || fail "not installed: $file"
done
# The copyright names the shipped place data's licence and source; the
# changelog is Debian's, compressed.
grep -q '^License: CC-BY-4.0$' "$prefix/share/doc/zorak/copyright" &&
  grep -q 'GeoNames (https://www.geonames.org/)' "$prefix/share/doc/zorak/copyright" ||
  fail "the copyright does not name the GeoNames data's licence and source"
gzip -dc "$prefix/share/doc/zorak/changelog.gz" | head -n 1 | grep -q '^zorak ([0-9.]*) unstable; urgency=' ||
  fail "share/doc/zorak/changelog.gz is no Debian changelog of zorak"
[ -x "$prefix/bin/zorak" ] || fail "bin/zorak is not executable"
for size in 16 22 24 32 48 64 128 256; do
  png="$prefix/share/icons/hicolor/${size}x${size}/apps/$id.png"
  [ -f "$png" ] || fail "not installed: ${png#"$prefix/"}"
  # The width and height of the PNG header, big-endian at bytes 16 and 20.
  read -r w1 w2 w3 w4 h1 h2 h3 h4 < <(od -An -tu1 -j16 -N8 "$png")
  [ $(((w1 << 24) + (w2 << 16) + (w3 << 8) + w4)) -eq "$size" ] &&
    [ $(((h1 << 24) + (h2 << 16) + (h3 << 8) + h4)) -eq "$size" ] ||
    fail "$png is not ${size}x${size}"
done

# The desktop entry and the metadata, as their validators see them.
said=$(desktop-file-validate "$prefix/share/applications/$id.desktop" 2>&1) ||
  fail "desktop-file-validate: $said"
[ -z "$said" ] || fail "desktop-file-validate: $said"
appstreamcli validate --no-net "$prefix/share/metainfo/$id.metainfo.xml" >"$work/as.log" 2>&1 || {
  cat "$work/as.log"
  fail "appstreamcli validate failed"
}
# The metadata provides every type the desktop entry opens.
for type in $(sed -n 's/^MimeType=//p' "$prefix/share/applications/$id.desktop" | tr ';' ' '); do
  grep -q "<mediatype>$type</mediatype>" "$prefix/share/metainfo/$id.metainfo.xml" ||
    fail "the metadata does not provide $type, which the desktop entry opens"
done

# The file types, through the mime database of the prefix alone, beside
# another program's rule for any root element named database, at the
# priority Gramps gives its own.
cat >"$prefix/share/mime/packages/other-database.xml" <<'EOF'
<?xml version="1.0" encoding="UTF-8"?>
<mime-info xmlns="http://www.freedesktop.org/standards/shared-mime-info">
  <mime-type type="application/x-other-database">
    <sub-class-of type="application/xml"/>
    <glob pattern="*.other"/>
    <magic priority="80">
      <match type="string" value="&lt;database" offset="0:256"/>
    </magic>
  </mime-type>
</mime-info>
EOF
update-mime-database "$prefix/share/mime" >/dev/null 2>&1 || fail "update-mime-database failed"
mkdir -p "$work/files"
# A database as the program writes it, also under no name of its type.
cp "$prefix/share/zorak/home/data/gis/gns/France-fr.zrk" "$work/files/a.zrk"
cp "$work/files/a.zrk" "$work/files/database"
cp "$top/data/home/config/wpdef.zrw" "$work/files/b.zrw"
printf '<?xml version="1.0" encoding="UTF-8"?>\n<database xmlns="http://example.org/other">\n</database>\n' \
  >"$work/files/c.other"
# expect_type FILE TYPE [gio]: the type that xdg-mime (through mimetype)
# gives the file, or GIO.
expect_type() {
  local got tool=${3:-xdg-mime}
  if [ "$tool" = gio ]; then
    got=$(XDG_DATA_HOME="$work/nodata" XDG_DATA_DIRS="$prefix/share:/usr/share" \
      gio info -a standard::content-type "$1" 2>&1 | sed -n 's/^ *standard::content-type: //p') || true
  else
    got=$(env -u XDG_CURRENT_DESKTOP -u KDE_FULL_SESSION -u GNOME_DESKTOP_SESSION_ID \
      XDG_DATA_HOME="$work/nodata" XDG_DATA_DIRS="$prefix/share:/usr/share" \
      xdg-mime query filetype "$1" 2>&1) || true
  fi
  [ "$got" = "$2" ] || fail "$tool gives $1 the type '$got', not $2"
}
expect_type "$work/files/a.zrk" application/x-zorak-database
expect_type "$work/files/a.zrk" application/x-zorak-database gio
expect_type "$work/files/database" application/x-zorak-database
expect_type "$work/files/b.zrw" application/x-zorak-workspace
expect_type "$work/files/b.zrw" application/x-zorak-workspace gio
expect_type "$work/files/c.other" application/x-other-database
grep -q "MimeType=application/x-zorak-database;application/x-zorak-workspace;application/x-gedcom;" \
  "$prefix/share/applications/$id.desktop" || fail "the desktop entry does not name the file types"

# The installed program on a generated GEDCOM file, offscreen, over a fresh
# profile: its trace tells when the timeline of the file has been painted.
ged="$work/files/family.ged"
python=${PYTHON:-python3}
command -v "$python" >/dev/null || fail "no $python to run tools/gengedcom.py"
"$python" "$top/tools/gengedcom.py" 40 "$ged" 11 >/dev/null || fail "tools/gengedcom.py failed"
mkdir -p "$work/user/config" "$work/user/data" "$work/user/cache" "$work/user/runtime"
chmod 700 "$work/user/runtime"
(
  cd "$work/user"
  export HOME="$work/user" XDG_CONFIG_HOME="$work/user/config" XDG_DATA_HOME="$work/user/data" \
    XDG_CACHE_HOME="$work/user/cache" XDG_RUNTIME_DIR="$work/user/runtime" \
    QT_QPA_PLATFORM=offscreen LANG=C LC_ALL=C
  # The program is stopped from outside once it has painted: no leak report.
  export ASAN_OPTIONS="detect_leaks=0:halt_on_error=1" UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
  exec "$prefix/bin/zorak" "$ged" >"$work/zorak.out" 2>&1
) &
program=$!
home="$work/user/data/Tarnel/ZO-RAK Razezira"
trace="$home/logs/debug.trc"
# Painted: a timeline pane laid out over a defined first date, and its paint
# ended. The wait has a deadline for a program that hangs; it asserts no speed.
painted() {
  [ -f "$trace" ] && awk '/^ *First date=[^,]/ { laid = 1 } laid && /< CKel3View::OnDraw/ { found = 1; exit }
    END { exit !found }' "$trace"
}
deadline=$((SECONDS + 180))
until painted; do
  if ! kill -0 "$program" 2>/dev/null; then
    wait "$program" || true
    program=""
    cat "$work/zorak.out" >&2
    fail "the installed program ended before it painted its timeline"
  fi
  [ $SECONDS -lt $deadline ] || {
    cat "$work/zorak.out" >&2
    fail "the installed program painted no timeline"
  }
  sleep 0.2
done
kill -TERM "$program" 2>/dev/null || true
wait "$program" 2>/dev/null || true
program=""
log="$home/logs/zo-rak.log"
grep -q "FILLED FROM $prefix/share/zorak/home" "$log" ||
  fail "the installed program did not take its home files from $prefix/share/zorak/home: $(cat "$log")"
grep -q "OPEN DATABASE: $ged" "$log" || fail "the installed program did not open $ged"

# The Debian package of the same installation.
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/package" >"$work/cpack.log" 2>&1 || {
  cat "$work/cpack.log"
  fail "cpack -G DEB failed"
}
deb=$(ls "$work/package"/*.deb)
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }' | sort >"$work/packaged.txt"
diff -u "$work/installed.txt" "$work/packaged.txt" >&2 ||
  fail "the package does not hold the files of the installation"
dpkg-deb -x "$deb" "$work/unpacked"
what=$(file -b "$work/unpacked/usr/bin/zorak")
[[ "$what" == *ELF*", stripped"* ]] || fail "the packaged program is not stripped: $what"
depends=$(dpkg-deb -f "$deb" Depends)
for needed in libqt6widgets6 libqt6svg6 libxerces-c3.2 libcurl4 qt6-image-formats-plugins xdg-utils; do
  [[ ",$depends," == *[,\ ]$needed[\ ,\(]* ]] || fail "the package does not depend on $needed: $depends"
done
echo "installcheck: $(wc -l <"$work/installed.txt") files installed and packaged in $(basename "$deb")"
