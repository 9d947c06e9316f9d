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

# The interface layer's batched units (the one-off build of CI) each parse
# some 60k lines of the standard library, fmt and the toolkit before a line
# of their own: precompiled once, that is parsed once for the whole layer.
# On by default in the one-off build, where those units are built once and at
# -O1 (see varnwick_precompile_app below for what it measured). Only outside
# headers go in, those nearly every unit of the layer includes anyway.
option(VARNWICK_APP_PCH "Precompile the standard library, fmt and toolkit headers of the interface layer"
       ${VARNWICK_ONE_OFF_BUILD})
set(VARNWICK_PCH_APP
  <algorithm> <any> <array> <atomic> <cassert> <cfloat> <chrono> <cmath> <condition_variable>
  <cstddef> <cstdint> <cstdio> <cstdlib> <cstring> <deque> <filesystem> <functional> <list>
  <map> <memory> <mutex> <optional> <set> <span> <string> <string_view> <unordered_set>
  <utility> <variant> <vector> <fmt/format.h> <imgui.h> <imgui_internal.h>)

# varnwick_precompile_app(TARGET [SOURCE...]): the interface layer's set for
# TARGET; SOURCEs (files compiled alone because of macros they define before
# their includes, generated data) keep compiling without it.
#
# ccache caches a compile that uses a precompiled header only with the
# sloppiness pch_defines,time_macros: set for this target's compiles when
# ccache is its launcher (environment settings win over ccache.conf).
function(varnwick_precompile_app target)
  if(NOT VARNWICK_APP_PCH)
    return()
  endif()
  target_precompile_headers(${target} PRIVATE ${VARNWICK_PCH_APP})
  if(ARGN)
    set_source_files_properties(${ARGN} TARGET_DIRECTORY ${target} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
  endif()
  if(CMAKE_CXX_COMPILER_LAUNCHER MATCHES "ccache")
    set_property(TARGET ${target} PROPERTY CXX_COMPILER_LAUNCHER
                 env CCACHE_SLOPPINESS=pch_defines,time_macros ${CMAKE_CXX_COMPILER_LAUNCHER})
  endif()
endfunction()
