#!/usr/bin/env bash
# Configuring names a library opened on first use by the soname of the
# library it finds (cmake/OnDemandLibraries.cmake): a scratch project finds a
# stand-in AVIF library whose soname differs from Debian's, follows it when
# the installed library moves to another soname, and stops, naming the
# library, when one is missing or has no soname.
#   on_demand_sonames.sh SOURCE_DIR C_COMPILER CMAKE GENERATOR MAKE_PROGRAM
set -euo pipefail
source_dir=$1 cc=$2 cmake=$3 generator=$4 make_program=$5
. "$source_dir/tests/support/scratch.sh"
scratch_workspace on-demand-sonames
cd "$WORK"
mkdir lib project

# A shared library with the given soname, installed as the link a build finds.
install_library() { # FILE SONAME
    echo 'int stand_in(void) { return 1; }' >stand_in.c
    "$cc" -shared -fPIC ${2:+-Wl,-soname,$2} -o "lib/$1" stand_in.c
    ln -sfn "$1" "lib/${1%%.so*}.so"
}
configure() { # BUILD_DIR NAME
    "$cmake" -S project -B "$1" -G "$generator" -DCMAKE_MAKE_PROGRAM="$make_program" -DNAME="$2" >"$1.log" 2>&1
}
# What configuring said, on one line (CMake wraps its messages).
said() { tr -s ' \n' ' ' <"$1.log"; }
soname_in() { sed -n 's/^#define VARNWICK_SONAME_PROBE "\(.*\)"$/\1/p' "$1/library_sonames.hpp"; }

cat >project/CMakeLists.txt <<CMAKE
cmake_minimum_required(VERSION 3.25)
project(probe NONE)
include("$source_dir/cmake/OnDemandLibraries.cmake")
varnwick_on_demand_library(PROBE \${NAME} HINTS "$WORK/lib")
varnwick_on_demand_header("\${CMAKE_BINARY_DIR}/library_sonames.hpp")
CMAKE

install_library libavif.so.99.0.0 libavif.so.99
configure found avif || fail "configuring with the stand-in failed: $(cat found.log)"
[ "$(soname_in found)" = libavif.so.99 ] || fail "the header names $(soname_in found), not libavif.so.99"

# The library moves to a new soname: the next build configures again and follows.
sleep 1
install_library libavif.so.100.0.0 libavif.so.100
"$cmake" --build found >rebuild.log 2>&1 || fail "building again failed: $(cat rebuild.log)"
[ "$(soname_in found)" = libavif.so.100 ] || fail "after the move the header names $(soname_in found)"

# A library that is not there stops configuring with its name.
if configure missing vwnothere; then fail "configured without the library vwnothere"; fi
said missing | grep -qF "The library vwnothere (libvwnothere.so) was not found" || fail "no message naming it: $(said missing)"

# A library without a soname cannot be opened by one: also a stop, with its name.
install_library libnosoname.so.1
if configure nosoname nosoname; then fail "configured with a library that has no soname"; fi
said nosoname | grep -qF "The library nosoname was found as $WORK/lib/libnosoname.so, but it names no soname" ||
    fail "no message naming it: $(said nosoname)"
echo "configure follows the found library's soname and stops on a missing one"
