#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build-fuzz and runs each one for
# a short while (FUZZ_SECONDS, default 15) from a small seed corpus. Exits
# non-zero when a build fails or a target finds a crash.
set -euo pipefail

source_dir=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${FUZZ_BUILD_DIR:-$source_dir/build-fuzz}
seconds=${FUZZ_SECONDS:-15}

CC=clang CXX=clang++ cmake -S "$source_dir" -B "$build_dir" -G "Unix Makefiles" \
    -DPELKORIN_FUZZ=ON -DPELKORIN_TESTS=OFF -DPELKORIN_BENCH=OFF \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_COMPILE_WARNING_AS_ERROR=ON >/dev/null
cmake --build "$build_dir" --target fuzz_targets -j"$(nproc)"

# Seeds per target: a function seeds_NAME writes files into the folder $1.
# A target without one starts from an empty corpus.

# Little-endian uint32 as printf escapes.
u32() { printf '\\x%02x\\x%02x\\x%02x\\x%02x' $(($1 & 255)) $(($1 >> 8 & 255)) \
    $(($1 >> 16 & 255)) $(($1 >> 24 & 255)); }
# A field: type (4 characters, big-endian as written), name, then entries as
# printf-escaped strings with their byte lengths: LENGTH BYTES ...
field() {
    local type=$1 name=$2 count=$3
    shift 3
    printf '%s' "$(u32 "$(printf '0x%02x%02x%02x%02x' "'${type:0:1}" "'${type:1:1}" \
        "'${type:2:1}" "'${type:3:1}")")$(u32 ${#name})$name$(u32 "$count")"
    while (($#)); do
        printf '%s%s' "$(u32 "$1")" "$2"
        shift 2
    done
}
message() { # what field-count fields...
    local what=$1 count=$2 IFS=
    shift 2
    printf '%b' "PKMG$(u32 1)$(u32 "$what")$(u32 "$count")$*"
}

seeds_message_unflatten_fuzz() {
    local dir=$1
    message 0 0 >"$dir/empty"
    # The settings file: "winloc" = (100, 200).
    message 0 1 "$(field BPNT winloc 1 8 '\x00\x00\xc8\x42\x00\x00\x48\x43')" >"$dir/winloc"
    message 0x44415441 2 "$(field RREF refs 2 10 '/tmp/a.mp3' 10 '/tmp/b.mp3')" \
        "$(field CSTR name 1 4 'abc\x00')" >"$dir/refs"
    message 0x61626364 3 "$(field LONG n 2 4 '\x01\x00\x00\x00' 4 '\xff\xff\xff\xff')" \
        "$(field RECT r 1 16 '\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x80\x3f\x00\x00\x80\x3f')" \
        "$(field RAWT raw 1 0 '')" >"$dir/mixed"
}

# The same messages for the file target, each behind its count of junk bytes
# (the first byte, modulo 8).
seeds_message_file_fuzz() {
    local dir=$1 seeds seed
    seeds=$(mktemp -d)
    seeds_message_unflatten_fuzz "$seeds"
    for seed in "$seeds"/*; do
        { printf '\x03'; cat "$seed"; } >"$dir/$(basename "$seed")"
    done
    rm -r "$seeds"
}

# The tag record's input: flags (0xe0: an MP3 type, a Song attribute), the
# attribute's length / 2, the text's length, the Field; then the type value,
# the attribute, the text, and the file's bytes.
pad() { printf '%s' "$1"; head -c $(($2 - ${#1})) /dev/zero; }
id3v1() { # title artist album year comment genre-escape
    printf 'TAG'; pad "$1" 30; pad "$2" 30; pad "$3" 30; pad "$4" 4; pad "$5" 30; printf '%b' "$6"
}
seeds_mp3tag_fuzz() {
    local dir=$1 music
    music=$(printf 'abcdefghijklmnopqrstuvwxyz%.0s' {1..20})
    { printf '\xe0\x03\x14\x031999\0\0A title of the user.%s' "$music"
      id3v1 T A L 1999 C '\x11'; } >"$dir/tagged"
    # ID3v1.1: the Comment's last byte is a track number.
    { printf '\xe0\x00\x00\x04%s' "$music"
      printf 'TAG'; pad T 30; pad A 30; pad L 30; printf 1999; pad C 29; printf '\x07\x11'
    } >"$dir/track"
    { printf '\xe0\x96\x05\x00'; head -c 300 /dev/zero | tr '\0' y
      printf 'short%s' "$music"; } >"$dir/tagless"
    printf '\xad\x01\x00\x01audio/x-mpegX\0\0TAGabc' >"$dir/short"
    printf '\x2c\x00\x00\x02audio/x-mpeg%s' "$music" >"$dir/not-mpeg"
}

# Action files after their first byte (odd: the magic line comes first), as
# the writer makes them: a start, two files (the second failed), an end; and
# one cut inside its second file, as a kill leaves it.
seeds_journal_fuzz() {
    python3 - "$1" <<'PY'
import struct, sys, zlib
def record(payload):
    return struct.pack('<III', 0x4352504b, len(payload), zlib.crc32(payload)) + payload
def text(s):
    return struct.pack('<I', len(s)) + s
def before(seq, path):
    attr = text(b'user.Year') + bytes([1]) + text(b'LONG\0\0\0\5') + text(b'CSTR1999\0')
    return (b'F' + struct.pack('<I', seq) + text(path) + struct.pack('<QQQ', 7, 1000 + seq, 4096)
            + bytes([3]) + b'TAG' + b'a' * 125 + b'TAG' + b'b' * 125 + struct.pack('<I', 1) + attr)
def after(seq, failures):
    out = b'D' + struct.pack('<II', seq, len(failures))
    for what, status in failures:
        out += text(what) + text(status)
    return out
start = b'B' + struct.pack('<QQI', 1, 1700000000, 42) + text(b'ALL copy of Year') + struct.pack('<Q', 0)
whole = (record(start) + record(before(0, b'/m/a.mp3')) + record(after(0, []))
         + record(before(1, b'/m/b.mp3')) + record(after(1, [(b'Year', b'B_PERMISSION_DENIED')]))
         + record(b'E' + struct.pack('<II', 2, 1)))
folder = sys.argv[1]
open(folder + '/whole', 'wb').write(b'\x01' + whole)
open(folder + '/killed', 'wb').write(b'\x01' + whole[:len(whole) - 120])
PY
}

status=0
for program in "$build_dir"/fuzz/*_fuzz; do
    name=$(basename "$program")
    corpus=$build_dir/fuzz-corpus/$name
    artifacts=$build_dir/fuzz-artifacts/$name
    mkdir -p "$corpus" "$artifacts"
    if declare -F "seeds_$name" >/dev/null; then
        "seeds_$name" "$corpus"
    fi
    echo "== $name for ${seconds}s"
    if ! "$program" -max_total_time="$seconds" -max_len=4096 -print_final_stats=1 \
        -artifact_prefix="$artifacts/" "$corpus" >"$build_dir/fuzz-$name.log" 2>&1; then
        echo "$name FAILED; see $build_dir/fuzz-$name.log and $artifacts" >&2
        tail -n 40 "$build_dir/fuzz-$name.log" >&2
        status=1
    else
        grep -E '^stat::(number_of_executed_units|new_units_added)' "$build_dir/fuzz-$name.log" || true
    fi
done
exit $status
