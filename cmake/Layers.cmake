# A build made once to run the tests (CI) compiles a target's files sixteen
# to a unit (CMake unity batches): the headers they share are parsed, and the
# inline and template code they share is instantiated and optimised, once per
# sixteen files instead of once per file (two units of eight, 20 and 19 s,
# make one of sixteen of 27 s). Files whose file-local names clash, or whose
# headers define a type of one name in different headers, are put in
# different batches (scripts/unity_groups.py, run at configure time: add a
# clashing name, then configure again). Files that define macros before their includes or pull in
# the X11 headers compile alone (listed in LIST, relative to BASE). GCC takes
# every batched file for a header and would warn about classes with members of
# types from anonymous namespaces. Further arguments go to unity_groups.py
# (--by-headers: files that pull in the same headers share a batch). A
# directory may set VARNWICK_UNITY_FILES to put more files in a unit.
function(varnwick_one_off_batches target list base)
  if(NOT VARNWICK_ONE_OFF_BUILD)
    return()
  endif()
  find_package(Python3 COMPONENTS Interpreter REQUIRED)
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
  target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${list} ${PROJECT_SOURCE_DIR}/scripts/unity_groups.py
               ${PROJECT_SOURCE_DIR}/scripts/unity_clashes.py)
  get_target_property(sources ${target} SOURCES)
  list(FILTER sources INCLUDE REGEX "\\.cpp$")
  if(NOT VARNWICK_UNITY_FILES)
    set(VARNWICK_UNITY_FILES 16)
  endif()
  execute_process(
    COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/scripts/unity_groups.py ${ARGN} ${base} ${list}
            ${VARNWICK_UNITY_FILES} ${sources}
    WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
    OUTPUT_VARIABLE batches
    RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "Could not batch the files of ${target}")
  endif()
  string(REPLACE "\n" ";" batches "${batches}")
  foreach(line IN LISTS batches)
    if(line MATCHES "^([0-9]+) (.+)$")
      set_source_files_properties(${CMAKE_MATCH_2} TARGET_DIRECTORY ${target}
                                  PROPERTIES UNITY_GROUP ${target}_${CMAKE_MATCH_1})
    endif()
  endforeach()
endfunction()

# The mutation tests compile some program files again, instrumented, and
# link the layer libraries for the rest. A batched library object holds
# those files together with others the test needs, so the linker meets both
# copies: the test's own (instrumented) ones come first and must win.
#
# Those copies stay at -O2 in the one-off build: with the sanitizers on, GCC
# at -O1 warns that locals of the libjpeg decoder "might be clobbered by
# longjmp", which it does not at -O2, and the mutation runs repeat the
# program's code millions of times.
#
# Their files are batched like the program's: the instrumented headers they
# share are parsed and optimised once per program instead of once per file.
function(varnwick_instrumented_copies target)
  if(VARNWICK_ONE_OFF_BUILD)
    target_link_options(${target} PRIVATE -Wl,--allow-multiple-definition)
    target_compile_options(${target} PRIVATE -O2)
    varnwick_one_off_batches(${target} ${PROJECT_SOURCE_DIR}/src/compiled_alone.txt ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
endfunction()

# One static library per layer. Each layer sees only its own folder and the
# folders of the layers below it: its include root holds a link to its own
# folder alone, and the include roots of lower layers arrive through linking.
# An upward include therefore fails to compile.
function(varnwick_layer name)
  cmake_parse_arguments(L "" "" "DEPS;LIBS" ${ARGN})
  set(root ${CMAKE_BINARY_DIR}/include/${name})
  file(MAKE_DIRECTORY ${root})
  if(NOT EXISTS ${root}/${name})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/src/${name} ${root}/${name} SYMBOLIC)
  endif()
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
       ${PROJECT_SOURCE_DIR}/src/${name}/*.cpp)
  if(sources)
    add_library(varnwick_${name} STATIC ${sources})
    target_include_directories(varnwick_${name} PUBLIC ${root})
    target_compile_options(varnwick_${name} PRIVATE ${VARNWICK_WARNINGS})
    target_link_libraries(varnwick_${name} PUBLIC ${L_DEPS} ${L_LIBS})
    varnwick_one_off_batches(varnwick_${name} ${PROJECT_SOURCE_DIR}/src/compiled_alone.txt ${PROJECT_SOURCE_DIR}/src
                             --by-headers)
  else()
    add_library(varnwick_${name} INTERFACE)
    target_include_directories(varnwick_${name} INTERFACE ${root})
    target_link_libraries(varnwick_${name} INTERFACE ${L_DEPS} ${L_LIBS})
  endif()
endfunction()
