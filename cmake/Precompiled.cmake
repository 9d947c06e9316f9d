# Precompiled headers: the standard library, fmt, the toolkit and the test
# framework are parsed once per target instead of once per file; they make up
# most of what every file compiles (a test file of the interface is about 190k
# lines after preprocessing, some 8k of them our own). Only outside headers go
# in: our own headers change all the time and a forced include of them could
# clash with names that a file declares for itself.
#
# Off by default: GCC 12 loses the system-header mark of the standard library
# when it comes from a precompiled header, so its inlined string code raises
# -Warray-bounds false positives in our files (src/infra/clipboard.cpp) that
# -Werror turns into failures; the same files compile cleanly without it.
option(VARNWICK_PCH "Precompile the standard library, toolkit and test framework headers" OFF)

set(VARNWICK_PCH_STD
  <algorithm> <array> <atomic> <chrono> <cerrno> <cmath> <condition_variable> <cstddef>
  <cstdint> <cstdio> <cstdlib> <cstring> <deque> <filesystem> <fstream> <functional>
  <iterator> <limits> <map> <memory> <mutex> <optional> <random> <set> <span> <sstream>
  <string> <string_view> <thread> <unordered_map> <unordered_set> <utility> <variant>
  <vector> <fmt/format.h>)
set(VARNWICK_PCH_TOOLKIT <imgui.h> <SDL.h>)
set(VARNWICK_PCH_TEST <gmock/gmock.h> <gtest/gtest.h>)

# varnwick_precompile(TARGET [HEADER...]): the standard set plus HEADERs.
function(varnwick_precompile target)
  if(VARNWICK_PCH)
    target_precompile_headers(${target} PRIVATE ${VARNWICK_PCH_STD} ${ARGN})
  endif()
endfunction()
