# Libraries the program opens on first use instead of linking
# (src/platform/library_on_demand.hpp) are named by the soname of the library
# this build found, read from the library file itself. Built where a
# library's soname moved, the program opens the new one; where a library is
# missing, configuring fails and names it. A literal version in the code
# would compile and then silently lack the feature.
#
# varnwick_on_demand_library(KEY NAME [HINTS dir...])
#   Finds libNAME.so (in the HINTS first, then where the system keeps
#   libraries), reads its SONAME and records it for the header, as
#   VARNWICK_SONAME_<KEY>. Configuring again reads it again, and a changed
#   library makes the build configure again.
# varnwick_on_demand_header(FILE)
#   Writes the recorded names to FILE, touching it only when they changed.

function(varnwick_elf_soname out file)
  set(readelf "${CMAKE_READELF}")
  if(NOT readelf)
    find_program(VARNWICK_READELF readelf REQUIRED)
    set(readelf "${VARNWICK_READELF}")
  endif()
  execute_process(COMMAND "${readelf}" --dynamic --wide "${file}"
                  OUTPUT_VARIABLE dynamic ERROR_VARIABLE problem RESULT_VARIABLE failed)
  if(NOT failed AND dynamic MATCHES "Library soname: \\[([^\n]*)\\]")
    set(${out} "${CMAKE_MATCH_1}" PARENT_SCOPE)
  else()
    string(STRIP "${problem}" problem)
    set(${out} "" PARENT_SCOPE)
    set(${out}_PROBLEM "${problem}" PARENT_SCOPE)
  endif()
endfunction()

function(varnwick_on_demand_library key name)
  cmake_parse_arguments(L "" "" "HINTS" ${ARGN})
  set(file_name "lib${name}.so")
  find_library(VARNWICK_LIBRARY_${key} NAMES ${file_name} HINTS ${L_HINTS})
  set(found "${VARNWICK_LIBRARY_${key}}")
  if(NOT found)
    message(FATAL_ERROR
      "The library ${name} (${file_name}) was not found. Varnwick opens it when a feature first needs it, "
      "by the name this build finds; install its development package (see scripts/setup.sh) and configure again.")
  endif()
  varnwick_elf_soname(soname "${found}")
  if(NOT soname)
    if(soname_PROBLEM)
      set(soname_PROBLEM " (${soname_PROBLEM})")
    endif()
    message(FATAL_ERROR
      "The library ${name} was found as ${found}, but it names no soname to open it by${soname_PROBLEM}. "
      "Varnwick opens it when a feature first needs it, by the soname of the shared library this build finds.")
  endif()
  # The development link follows the installed library: a new version of it
  # configures the build again.
  set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${found}")
  set_property(GLOBAL APPEND PROPERTY VARNWICK_ON_DEMAND_KEYS ${key})
  set_property(GLOBAL PROPERTY VARNWICK_SONAME_${key} "${soname}")
endfunction()

function(varnwick_on_demand_header file)
  get_property(keys GLOBAL PROPERTY VARNWICK_ON_DEMAND_KEYS)
  set(defines "")
  set(all "")
  foreach(key IN LISTS keys)
    get_property(soname GLOBAL PROPERTY VARNWICK_SONAME_${key})
    string(APPEND defines "#define VARNWICK_SONAME_${key} \"${soname}\"\n")
    list(APPEND all "VARNWICK_SONAME_${key}")
  endforeach()
  list(JOIN all ", " all)
  file(CONFIGURE OUTPUT "${file}" @ONLY CONTENT
"#pragma once
// Made by CMake (cmake/OnDemandLibraries.cmake): the sonames of the libraries
// the program opens on first use, as read from the libraries this build found.
@defines@
// Every one of them, for the test that opens them.
#define VARNWICK_ON_DEMAND_SONAMES @all@
")
endfunction()
