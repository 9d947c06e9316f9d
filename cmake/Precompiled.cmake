# Precompiled headers: the standard library, fmt, the toolkit and the test
# framework are parsed once per test program instead of once per test file;
# they make up most of what a test file compiles (about 130k of its 180k
# lines after preprocessing are outside headers, and parsing is three
# quarters of its compile time at -O1). Only outside headers go in: our own
# headers change all the time and a forced include of them could clash with
# names that a file declares for itself.
#
# The libraries of the program do not use them: their files spend most of
# their time generating code at -O2, and measured per object a precompiled
# header saved nothing there while making each one costs a dozen seconds.
#
# Off by default: GCC 12 loses the system-header mark of the standard library
# when it comes from a precompiled header, so its inlined string code raises
# -Warray-bounds false positives that -Werror turns into failures: in
# src/infra/clipboard.cpp, and in two of the first thirty test files compiled
# with one (tests/platform/single_instance_test.cpp,
# tests/infra/archive/archive_fixtures.cpp), so any new test may trip it; the
# same files compile cleanly without it. Nor does ccache cache a compile that uses one unless its
# sloppiness allows pch_defines and time_macros.
option(VARNWICK_PCH "Precompile the standard library, toolkit and test framework headers of the test programs" OFF)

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
  endif()
endfunction()
