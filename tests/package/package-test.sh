#!/usr/bin/env bash
# The Debian package, made by CPack from this build as package.sh makes it
# from its Release build (the same install, below /usr): its name, version
# and dependencies, its files, what lintian and appstreamcli say of it, and
# the programs unpacked from it editing a song with the add-on and libraries
# unpacked beside them. The package stays in BUILD_DIR/package/ for the
# install test.
#   package-test.sh BUILD_DIR SOURCE_DIR VERSION
set -euo pipefail
build=$1
source=$2
version=$3
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../desktop/session.sh"
need cpack dpkg-deb dpkg-shlibdeps file lintian appstreamcli readelf getfattr

out="$build/package"
rm -rf "$out"
if ! cpack --config "$build/CPackConfig.cmake" -B "$out/cpack" >"$work/cpack.log" 2>&1; then
  echo "FAILED: cpack: $(cat "$work/cpack.log")"
  exit 1
fi
arch=$(dpkg --print-architecture)
ma=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
deb="$out/cpack/pelkorin_${version}_${arch}.deb"
if [ ! -f "$deb" ]; then
  echo "FAILED: no $deb: $(ls "$out/cpack")"
  exit 1
fi
field() { dpkg-deb -f "$deb" "$1"; }
check "the package's name" pelkorin "$(field Package)"
check "its version is the project's" "$version" "$(field Version)"
check "its architecture" "$arch" "$(field Architecture)"

# Its files, as paths from the root.
dpkg-deb -c "$deb" | awk '{ print substr($6, 2) }' >"$work/files"
for file in /usr/bin/tracker-run /usr/bin/pelkorin-history /usr/bin/Pelkorin \
  "/usr/lib/$ma/pelkorin/Pelkorin.so" "/usr/lib/$ma/pelkorin/libpelkorin-be.so" \
  "/usr/lib/$ma/pelkorin/libpelkorin-layout.so" "/usr/lib/$ma/pelkorin/libpelkorin-journal.so" \
  /usr/share/man/man1/tracker-run.1.gz /usr/share/man/man1/pelkorin-history.1.gz \
  /usr/share/metainfo/org.brevikstad.pelkorin.metainfo.xml /usr/share/applications/pelkorin.desktop \
  /usr/share/file-manager/actions/pelkorin.desktop /usr/share/nemo/actions/pelkorin.nemo_action \
  /usr/share/kio/servicemenus/pelkorin.desktop /usr/share/doc/pelkorin/copyright \
  /usr/share/doc/pelkorin/changelog.gz; do
  grep -qxF "$file" "$work/files" || { echo "FAILED: the package lacks $file"; fail=1; }
done
check "no library outside the private folder" "" \
  "$(grep '\.so' "$work/files" | grep -v "^/usr/lib/$ma/pelkorin/[^/]*\.so$" || true)"

# Unpacked as a user would look into it: each Qt library the programs and
# libraries link is named in Depends, by the package that holds it.
root="$work/root"
dpkg-deb -x "$deb" "$root"
depends=$(field Depends)
# The dynamic sections of its programs and libraries.
find "$root" -type f -exec sh -c 'file -b "$1" | grep -q ^ELF && readelf -d "$1"' sh {} \; >"$work/dynamic"
sed -n 's/.*Shared library: \[\(libQt6[^]]*\)\]/\1/p' "$work/dynamic" | sort -u >"$work/qt"
while read -r qt; do
  owner=$(dpkg-query -S "*/$qt" | head -n1 | cut -d: -f1)
  case ", $depends" in
  *", $owner "* | *", $owner," | *", $owner") echo "ok: Depends names $owner, which holds $qt" ;;
  *) echo "FAILED: Depends does not name $owner, which holds $qt: $depends"; fail=1 ;;
  esac
done <"$work/qt"
[ -n "${owner:-}" ] || { echo "FAILED: nothing in the package links Qt"; fail=1; }
# Every run path is from the file's own folder: no absolute one, and no
# empty or relative entry, which would have the loader look in the current
# folder.
paths=$(sed -n 's/.*(\(RPATH\|RUNPATH\)).*\[\(.*\)\]$/\2/p' "$work/dynamic" |
  tr ':' '\n' | sort -u | paste -sd' ')
check "the run paths, each from the file's own folder" "\$ORIGIN \$ORIGIN/../lib/$ma/pelkorin" "$paths"

# lintian finds no error and no warning (its remarks, "I:", are shown).
lintian --fail-on error,warning "$deb" >"$work/lintian.log" 2>&1 && status=0 || status=$?
sed '/running with root privileges/d' "$work/lintian.log"
check "lintian finds no error or warning" 0 "$status"
metainfo="$root/usr/share/metainfo/org.brevikstad.pelkorin.metainfo.xml"
if appstreamcli validate --no-net "$metainfo" >"$work/appstream.log" 2>&1; then
  echo "ok: appstreamcli validates the metainfo"
else
  echo "FAILED: appstreamcli: $(cat "$work/appstream.log")"
  fail=1
fi

# The unpacked programs edit a song and undo the edit. The dynamic loader
# tells which of our libraries and add-on it loaded: the unpacked ones,
# found by the programs' run path, never the build's.
check "the unpacked tracker-run tells its version" "tracker-run $version" \
  "$("$root/usr/bin/tracker-run" --version)"
song="$work/song.mp3"
cp "$source/samples/01-morning-light.mp3" "$song"
printf 'type Attributes Album Unpacked\nclick Save\n' >"$work/script"
export QT_QPA_PLATFORM=offscreen XDG_CONFIG_HOME="$work/config" XDG_STATE_HOME="$work/state"
mkdir "$work/ld"
LD_DEBUG=libs LD_DEBUG_OUTPUT="$work/ld/trace" "$root/usr/bin/tracker-run" --script "$work/script" \
  "$song" >"$work/run.out" 2>"$work/run.err" && status=0 || status=$?
check "the unpacked tracker-run ran the script" 0 "$status"
check "it showed the window" "window shown." "$(grep -x 'window shown.' "$work/run.out" || true)"
album() { getfattr --absolute-names --only-values -n user.Album "$song" 2>/dev/null | tr -d '\0'; }
check "its save wrote the Album" CSTRUnpacked "$(album)"
private=$(realpath "$root/usr/lib/$ma/pelkorin")
check "it loaded our libraries and the add-on from the unpacked private folder" \
  "$private/Pelkorin.so $private/libpelkorin-be.so $private/libpelkorin-journal.so $private/libpelkorin-layout.so" \
  "$(sed -n 's/.*calling init: \(.*[Pp]elkorin.*\)/\1/p' "$work"/ld/trace.* | xargs -r realpath |
    sort -u | paste -sd' ')"
"$root/usr/bin/pelkorin-history" undo >"$work/undo.out" 2>&1 && status=0 || status=$?
check "the unpacked pelkorin-history undid the save" "0 " "$status $(album)"
[ "$fail" = 0 ] || { echo "run: $(cat "$work/run.out" "$work/run.err")"; echo "undo: $(cat "$work/undo.out")"; }
exit $fail
