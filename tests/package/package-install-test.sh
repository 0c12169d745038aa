#!/usr/bin/env bash
# The package as a user installs it, with apt-get, and purged again: the
# installed tracker-run tells its version and man finds its page, pcmanfm
# (and Nemo, when installed) offers the item and opens the installed editor
# (menu-test.sh, on the installed programs), and the purge leaves none of
# the package's files or folders. The package is the one package-test.sh
# made. Needs root; skipped without, and where pelkorin is installed
# already (that install is the machine's, and stays as it is). The package
# is purged however the test ends.
#   package-install-test.sh BUILD_DIR SOURCE_DIR VERSION
set -euo pipefail
build=$1
source=$2
version=$3
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../desktop/session.sh"
need apt-get dpkg-query dpkg-deb
if [ "$(id -u)" -ne 0 ]; then
  echo "SKIP: installing a package needs root"
  exit 77
fi
if dpkg-query -W -f='${Status}' pelkorin 2>/dev/null | grep -q "installed"; then
  echo "SKIP: pelkorin is installed on this machine already"
  exit 77
fi
deb="$build/package/cpack/pelkorin_${version}_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || { echo "FAILED: no package $deb (package-test.sh makes it)"; exit 1; }

# Another install may hold the package lock: wait for it, as
# scripts/install-deps.sh does.
apt=(apt-get -o DPkg::Lock::Timeout=600 -y -q)
export DEBIAN_FRONTEND=noninteractive
purge() {
  if dpkg-query -W -f='${Status}' pelkorin 2>/dev/null | grep -q "installed"; then
    "${apt[@]}" purge pelkorin >>"$work/purge.log" 2>&1
  fi
}
trap 'purge; cleanup' EXIT

# The package's folders that the machine does not have yet: the purge
# takes them away again.
dpkg-deb -c "$deb" | awk '{ print substr($6, 2) }' | sed 's:/$::' >"$work/paths"
while read -r path; do
  if [ -d "$path" ]; then echo "$path"; fi
done <"$work/paths" >"$work/had"

if ! "${apt[@]}" install --no-install-recommends "$deb" >"$work/install.log" 2>&1; then
  echo "FAILED: apt-get install: $(cat "$work/install.log")"
  exit 1
fi
check "dpkg knows every file of the package as pelkorin's" "" \
  "$(grep -vxF -f <(dpkg -L pelkorin) "$work/paths" || true)"
check "tracker-run on the PATH is the installed one" /usr/bin/tracker-run "$(command -v tracker-run)"
check "it tells its version" "tracker-run $version" "$(tracker-run --version)"
check "man finds tracker-run(1)" /usr/share/man/man1/tracker-run.1.gz "$(man -w tracker-run 2>&1)"

PELKORIN_INSTALLED=/usr "$here/../desktop/menu-test.sh" "$build" "$source" && status=0 || status=$?
case $status in
0) echo "ok: the installed item in the file managers' menus" ;;
77) echo "SKIP: the menus (the desktop test skipped)" ;;
*) echo "FAILED: the installed item in the file managers' menus"; fail=1 ;;
esac

if ! "${apt[@]}" purge pelkorin >"$work/purge.log" 2>&1; then
  echo "FAILED: apt-get purge: $(cat "$work/purge.log")"
  exit 1
fi
check "dpkg has forgotten pelkorin" "" "$(dpkg-query -W -f='${Status}' pelkorin 2>/dev/null | grep installed || true)"
left=()
while read -r path; do
  if [ -e "$path" ] && { [ ! -d "$path" ] || ! grep -qxF "$path" "$work/had"; }; then left+=("$path"); fi
done <"$work/paths"
check "the purge left none of its files and folders" "" "${left[*]}"
exit $fail
