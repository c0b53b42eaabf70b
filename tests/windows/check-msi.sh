#!/usr/bin/env bash
# The Windows packages as an operator meets them, under the Debian 13 root's
# Wine: the MSI and the programs carry a signature that verifies, the MSI
# installs per machine under Program Files with a Start-menu entry, the
# installed console program lists the readers of a pcscd, and uninstalling
# removes every file the MSI installed.
#
#   check-msi.sh BUILD_DIR
set -euo pipefail

build=$(cd "$1" && pwd)
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
in_root=$top/scripts/windows/in-root
msi=$(ls "$build"/packages/token-station-*-win64.msi)
zip=$(ls "$build"/packages/token-station-*-win64.zip)
cert=${STATION_SIGN_CERT:-$build/packaging/windows/test-signing.crt}

fail() { echo "FAIL: $*" >&2; exit 1; }
work=$(mktemp -d /tmp/station-msi.XXXXXX)
pcscd_pid=""
# Clean-up failures (pcscd ends with SIGTERM's status) are not the test's.
cleanup() {
    set +e
    [ -n "$pcscd_pid" ] && kill "$pcscd_pid" 2>/dev/null && wait "$pcscd_pid" 2>/dev/null
    [ -d "$work/prefix" ] && WINEPREFIX=$work/prefix "$in_root" wineserver --kill 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

echo "== the MSI's properties"
property() { msiinfo export "$msi" Property | tr -d '\r' | awk -F'\t' -v p="$1" '$1 == p { print $2 }'; }
[ "$(property ProductName)" = "Token Station" ] || fail "ProductName is '$(property ProductName)'"
[ "$(property UpgradeCode)" = "{6B1F4C52-0E0A-4C55-9A57-3D27C1B0E5A1}" ] || fail "UpgradeCode changed"
[ "$(property ALLUSERS)" = "1" ] || fail "not a per-machine install"
msiinfo export "$msi" Shortcut | grep -q "Token Station" || fail "no Start-menu entry"

echo "== signatures"
osslsigncode verify -CAfile "$cert" -in "$msi" >"$work/verify.log" 2>&1 ||
    { cat "$work/verify.log"; fail "the MSI's signature does not verify"; }
mkdir "$work/extracted"
(cd "$work/extracted" && msiextract "$msi" >/dev/null)
for exe in token-station.exe token-station-cli.exe; do
    found=$(find "$work/extracted" -name "$exe")
    [ -n "$found" ] || fail "$exe is not in the MSI"
    osslsigncode verify -CAfile "$cert" -in "$found" >"$work/verify.log" 2>&1 ||
        { cat "$work/verify.log"; fail "$exe's signature does not verify"; }
done
# A changed byte breaks the signature.
cp "$msi" "$work/tampered.msi"
printf '\x00' | dd of="$work/tampered.msi" bs=1 seek=$(($(stat -c %s "$msi") / 2)) conv=notrunc 2>/dev/null
if osslsigncode verify -CAfile "$cert" -in "$work/tampered.msi" >/dev/null 2>&1; then
    fail "a tampered MSI verifies"
fi
python3 -m zipfile -l "$zip" | grep -q "token-station-cli.exe" || fail "the zip has no console program"

echo "== install under Wine, in a prefix of this test's own"
root=$("$top/scripts/windows/wine-root" --path)
cp -a "$root/root/.wine" "$work/prefix"
export WINEPREFIX=$work/prefix
installed="$work/prefix/drive_c/Program Files/Token Station"
"$in_root" --wine msiexec /i "Z:${msi//\//\\}" /qn ||
    fail "msiexec /i failed"
"$in_root" env WINEPREFIX="$WINEPREFIX" wineserver --wait
[ -f "$installed/token-station.exe" ] || fail "token-station.exe was not installed under Program Files"
[ -f "$installed/token-station-cli.exe" ] || fail "token-station-cli.exe was not installed"
[ -f "$installed/platforms/qwindows.dll" ] || fail "Qt's Windows platform was not installed"
find "$work/prefix/drive_c" -path "*Start Menu*" -name "Token Station.lnk" | grep -q . ||
    fail "no Start-menu entry was installed"
(cd "$installed" && find . -type f | sort) >"$work/installed-files"
(cd "$work/extracted" && find . -type f | sed 's|^\./Program Files/Token Station|.|' | sort) >"$work/msi-files"

echo "== the installed console program lists the readers"
mkdir -p "$work/pcscd" "$work/readers"
port=$((40000 + RANDOM % 20000))
cat >"$work/readers/vpcd" <<EOF
FRIENDLYNAME "Virtual PCD"
DEVICENAME   /dev/null:$port
LIBPATH      /usr/lib/pcsc/drivers/serial/libifdvpcd.so
CHANNELID    $port
EOF
STATION_PCSCD_DIR=$work/pcscd "$in_root" /usr/sbin/pcscd -f --disable-polkit -c "$work/readers" \
    >"$work/pcscd.log" 2>&1 &
pcscd_pid=$!
for _ in $(seq 1 200); do
    [ -S "$work/pcscd/pcscd.comm" ] && break
    kill -0 "$pcscd_pid" 2>/dev/null || { cat "$work/pcscd.log"; fail "pcscd did not start"; }
    sleep 0.05
done
[ -S "$work/pcscd/pcscd.comm" ] || fail "pcscd made no socket"
PCSCLITE_CSOCK_NAME=$work/pcscd/pcscd.comm "$in_root" --wine \
    "C:\\Program Files\\Token Station\\token-station-cli.exe" readers >"$work/readers.out" 2>&1 ||
    { cat "$work/readers.out" "$work/pcscd.log"; fail "the installed console program failed"; }
grep -q "Virtual PCD 00 00" "$work/readers.out" || { cat "$work/readers.out"; fail "no reader listed"; }
grep -q "Virtual PCD 00 01" "$work/readers.out" || { cat "$work/readers.out"; fail "the second reader is missing"; }

echo "== uninstall removes every file it installed"
"$in_root" --wine msiexec /x "Z:${msi//\//\\}" /qn || fail "msiexec /x failed"
"$in_root" env WINEPREFIX="$WINEPREFIX" wineserver --wait
left=$( (cd "$installed" 2>/dev/null && find . -type f) || true)
[ -z "$left" ] || fail "files left after uninstall: $left"
if find "$work/prefix/drive_c" -path "*Start Menu*" -name "Token Station.lnk" | grep -q .; then
    fail "the Start-menu entry was left"
fi
echo "the packages are sound: $(wc -l <"$work/installed-files") files installed and removed"
