#!/usr/bin/env bash
# Compiler and linker launcher for measuring a build: runs the command and
# appends "USER SYS WALL OUTPUT" (seconds) to VARNWICK_CPU_LOG. A loaded
# machine stretches wall time, not CPU time. Configure a separate build
# folder with it (no ccache), e.g.
#   VARNWICK_CPU_LOG=$PWD/build-measure/cpu.log cmake -S . -B build-measure -G Ninja \
#     -DVARNWICK_WERROR=ON -DVARNWICK_ONE_OFF_BUILD=ON \
#     -DCMAKE_CXX_COMPILER_LAUNCHER=$PWD/scripts/cpu_time_launcher.sh \
#     -DCMAKE_C_COMPILER_LAUNCHER=$PWD/scripts/cpu_time_launcher.sh \
#     -DCMAKE_CXX_LINKER_LAUNCHER=$PWD/scripts/cpu_time_launcher.sh
# then build with VARNWICK_CPU_LOG set and run scripts/ci_split.sh build-measure "$VARNWICK_CPU_LOG".
out="" prev=""
for a in "$@"; do
    [ "$prev" = "-o" ] && out=$a
    prev=$a
done
exec /usr/bin/time -f "%U %S %e $out" -a -o "${VARNWICK_CPU_LOG:?set VARNWICK_CPU_LOG}" "$@"
