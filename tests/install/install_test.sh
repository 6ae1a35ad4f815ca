#!/usr/bin/env bash
# An installation as another program meets it: `cmake --install` of the build into a fresh prefix, then,
# outside the source and build trees and without LD_LIBRARY_PATH, the installed host program plays the demo
# song into a WAV file, and a C program is built against the installed engine twice, found once by
# pkg-config and once by CMake's find_package, and decodes the song.
#   install_test.sh BUILD_DIR SONG VERSION C_PROGRAM_SOURCE
set -euo pipefail
build=$1 song=$2 version=$3 program=$4
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
prefix=$scratch/prefix
unset LD_LIBRARY_PATH
export AUDIO_ENGINE_OUTPUT=silent
fail() {
  echo "FAILED: $*" >&2
  exit 1
}

cmake --install "$build" --prefix "$prefix" >"$scratch/install.log" || {
  cat "$scratch/install.log"
  fail "cmake --install"
}
# Moved after installing: nothing may point at where it was installed.
mv "$prefix" "$scratch/moved"
prefix=$scratch/moved

for file in bin/quillfern-host lib/libaudio_engine.so lib/libaudio_engine.so.${version%%.*} \
  lib/quillfern/modules/3B1F74D6-65D7-4B91-9114-827027E4500D.so include/audio_engine/audio_library.h \
  include/quillfern/host_framework.h lib/pkgconfig/audio_engine.pc lib/cmake/AudioEngine/AudioEngineConfig.cmake \
  share/man/man1/quillfern-host.1.gz; do
  [ -e "$prefix/$file" ] || fail "$file is not installed"
done
for addon in "$build"/lib/libaudio_engine_*.so; do
  [ -e "$prefix/lib/${addon##*/}" ] || fail "the add-on ${addon##*/} is not installed beside the engine"
done

said=$("$prefix/bin/quillfern-host" --version) || fail "the installed host program has no --version"
[[ "$said" == *"$version"* ]] || fail "the installed host program says it is '$said', not $version"
AUDIO_ENGINE_OUTPUT="wav:$scratch/heard.wav" "$prefix/bin/quillfern-host" --seconds 1 "$song" \
  >"$scratch/play.log" 2>&1 || {
  cat "$scratch/play.log"
  fail "the installed host program does not play $song"
}
# A second of 44.1 kHz 16-bit stereo is 176400 bytes after the header.
heard=$(stat -c %s "$scratch/heard.wav")
[ "$heard" -gt 176400 ] || fail "the installed host program wrote $heard bytes of WAV for one second"

mkdir "$scratch/caller"
cp "$program" "$scratch/caller/decode_song.c"
cd "$scratch/caller"
export PKG_CONFIG_PATH=$prefix/lib/pkgconfig
[ "$(pkg-config --modversion audio_engine)" = "$version" ] || fail "pkg-config gives another version"
# shellcheck disable=SC2046 # the flags are words
cc -std=c99 -Wall -Wextra -Wpedantic -Werror decode_song.c $(pkg-config --cflags --libs audio_engine) \
  -Wl,-rpath,"$(pkg-config --variable=libdir audio_engine)" -o decode_song_pkgconfig ||
  fail "a C program does not build with pkg-config's flags"
./decode_song_pkgconfig "$song" "$version" || fail "the C program built with pkg-config does not decode"

cat >CMakeLists.txt <<'EOF'
cmake_minimum_required(VERSION 3.16)
project(caller C)
find_package(AudioEngine REQUIRED)
add_executable(decode_song_cmake decode_song.c)
set_target_properties(decode_song_cmake PROPERTIES C_STANDARD 99 BUILD_RPATH_USE_ORIGIN OFF)
target_link_libraries(decode_song_cmake PRIVATE AudioEngine::audio_engine)
EOF
cmake -S . -B cmake-build -DCMAKE_PREFIX_PATH="$prefix" >"$scratch/cmake.log" 2>&1 &&
  cmake --build cmake-build >>"$scratch/cmake.log" 2>&1 || {
  cat "$scratch/cmake.log"
  fail "a C program does not build with find_package(AudioEngine)"
}
./cmake-build/decode_song_cmake "$song" "$version" || fail "the C program built with CMake does not decode"
echo "installed, moved, played and built against in $prefix"
