# Precompiled headers: the standard library, fmt, the toolkit and the test
# framework are parsed once per target instead of once per file or batched
# unit. Only outside headers go in: our own headers change all the time and a
# forced include of them could clash with names that a file declares for
# itself.
#
# The program's libraries do not use them: measured per object at -O2 they
# saved nothing, and for the interface layer's batched units at -O1 (the
# one-off build) about 2 % of the layer's CPU seconds, within the noise of
# paired rounds, with an 8 s header to make before the first unit can start.
#
# Off by default for the test programs: GCC 12 loses the system-header mark of
# the standard library when it comes from a precompiled header, so with
# optimisation its inlined string code raises -Warray-bounds false positives
# that -Werror turns into failures (seen at -O2 in src/infra/clipboard.cpp,
# tests/platform/single_instance_test.cpp and
# tests/infra/archive/archive_fixtures.cpp), and in the one-off build they
# measured slower, not faster (docs/testing.md).
#
# ccache caches a compile that uses one only with the sloppiness
# pch_defines,time_macros: varnwick_ccache_for_pch sets it for a target whose
# compiles ccache launches (environment settings win over ccache.conf).
option(VARNWICK_PCH "Precompile the standard library, toolkit and test framework headers of the test programs" OFF)

function(varnwick_ccache_for_pch target)
  if(CMAKE_CXX_COMPILER_LAUNCHER MATCHES "ccache")
    set_property(TARGET ${target} PROPERTY CXX_COMPILER_LAUNCHER
                 env CCACHE_SLOPPINESS=pch_defines,time_macros ${CMAKE_CXX_COMPILER_LAUNCHER})
  endif()
endfunction()

set(VARNWICK_PCH_STD
  <algorithm> <array> <atomic> <chrono> <cerrno> <cmath> <condition_variable> <cstddef>
  <cstdint> <cstdio> <cstdlib> <cstring> <deque> <filesystem> <fstream> <functional>
  <iterator> <limits> <map> <memory> <mutex> <optional> <random> <set> <span> <sstream>
  <string> <string_view> <thread> <unordered_map> <unordered_set> <utility> <variant>
  <vector> <fmt/format.h>)
set(VARNWICK_PCH_TOOLKIT <imgui.h> <imgui_internal.h> <SDL.h>)
set(VARNWICK_PCH_TEST <gmock/gmock.h> <gtest/gtest.h>)

# varnwick_precompile(TARGET [HEADER...]): the standard set plus HEADERs.
function(varnwick_precompile target)
  if(VARNWICK_PCH)
    target_precompile_headers(${target} PRIVATE ${VARNWICK_PCH_STD} ${ARGN})
    varnwick_ccache_for_pch(${target})
  endif()
endfunction()
