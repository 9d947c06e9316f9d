# One ctest test per gtest test suite instead of one per test case.
#
# Starting a test program costs 0.1 to 0.35 s of CPU (it loads the libraries
# of every layer below it), and the suites hold some 1000 cases: one process
# per case spent minutes of a 2-core run on starting programs. A suite runs
# its cases in one process, in the order of the file; gtest still names every
# failing case ("[  FAILED  ] Suite.Case") in the output ctest shows on
# failure, and `scripts/test_list.sh` lists every case a run covers.
#
# varnwick_gtest_suites(TARGET [TIMEOUT seconds] [LABELS label...]
#                       [PRIVILEGED_SUITES suite...])
# The suites are read from the built program when ctest starts (like
# gtest_discover_tests in PRE_TEST mode), so a new suite needs no configure
# run. Suites named in PRIVILEGED_SUITES get the label "privileges" as well.
function(varnwick_gtest_suites target)
  cmake_parse_arguments(G "" "TIMEOUT" "LABELS;PRIVILEGED_SUITES" ${ARGN})
  if(NOT G_TIMEOUT)
    set(G_TIMEOUT 900)
  endif()
  set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites_include.cmake")
  string(REPLACE ";" "," privileged "${G_PRIVILEGED_SUITES}")
  string(REPLACE ";" "," labels "${G_LABELS}")
  file(GENERATE OUTPUT "${include_file}" CONTENT
"set(_exe [==[$<TARGET_FILE:${target}>]==])
if(EXISTS \"\${_exe}\")
  execute_process(COMMAND \"\${_exe}\" --gtest_list_tests WORKING_DIRECTORY [==[${CMAKE_CURRENT_BINARY_DIR}]==]
                  OUTPUT_VARIABLE _out RESULT_VARIABLE _rc TIMEOUT 60)
  if(NOT _rc EQUAL 0)
    add_test(${target}_CANNOT_LIST_TESTS ${target}_CANNOT_LIST_TESTS)
  else()
    string(REPLACE \",\" \";\" _privileged [==[${privileged}]==])
    string(REPLACE \",\" \";\" _labels [==[${labels}]==])
    string(REPLACE \"\\n\" \";\" _lines \"\${_out}\")
    foreach(_line IN LISTS _lines)
      # Suite lines start in the first column and end with a dot (a typed
      # suite adds a comment); case lines are indented.
      if(_line MATCHES \"^([^ #][^ ]*)\\\\.( .*)?$\")
        set(_suite \"\${CMAKE_MATCH_1}\")
        set(_name \"${target}:\${_suite}\")
        add_test(\"\${_name}\" \"\${_exe}\" \"--gtest_filter=\${_suite}.*\")
        set(_l \${_labels})
        string(REGEX REPLACE \"^[^/]*/\" \"\" _plain \"\${_suite}\")
        string(REGEX REPLACE \"/[0-9]+$\" \"\" _plain \"\${_plain}\")
        list(FIND _privileged \"\${_plain}\" _at)
        if(_at GREATER -1)
          list(APPEND _l privileges)
        endif()
        set_tests_properties(\"\${_name}\" PROPERTIES
          WORKING_DIRECTORY [==[${CMAKE_CURRENT_BINARY_DIR}]==] TIMEOUT ${G_TIMEOUT} LABELS \"\${_l}\")
      endif()
    endforeach()
  endif()
else()
  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)
endif()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()

# varnwick_privileged_cases(SUITES GROUPS FILE...): the gtest cases of the
# FILEs whose outcome depends on who runs them: permissions (chmod, chown,
# access checks, EACCES/EPERM), user ids, mounts and name spaces, and the
# Trash and moving to it (whose folders depend on the user). A case counts when its own body,
# a helper of its file it calls, or its fixture's set-up does such a thing
# (tests/support/privileged_cases.py), so new tests of that kind are picked up
# without a list to keep (read when CMake configures: a file that starts
# doing so after the last configure run is picked up by the next one, which
# every fresh build does). SUITES gets the suites with such cases; GROUPS
# one --gtest_filter value per group of some 12 cases (whole suites), for
# re-runs that run side by side.
set(VARNWICK_PRIVILEGE_PATTERN
    "chmod|chown|perms::|permissions\\(|geteuid|getuid|setuid|setgid|setpriv|runuser|\\baccess\\(|faccessat|EACCES|EPERM|PermissionDenied|[Tt]rash|_recycle|recycle_|::mount\\(|umount|TestMount|private_mount_namespace|unshare|VARNWICK_RUN_UNPRIVILEGED")
find_package(Python3 COMPONENTS Interpreter REQUIRED)
function(varnwick_privileged_cases out_suites out_groups)
  execute_process(
    COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tests/support/privileged_cases.py
            "${VARNWICK_PRIVILEGE_PATTERN}" 12 ${ARGN}
    OUTPUT_VARIABLE out RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "tests/support/privileged_cases.py failed (${rc})")
  endif()
  set(suites "")
  set(groups "")
  string(REPLACE "\n" ";" lines "${out}")
  foreach(line IN LISTS lines)
    if(line MATCHES "^suite (.+)$")
      list(APPEND suites "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^group (.+)$")
      list(APPEND groups "${CMAKE_MATCH_1}")
    endif()
  endforeach()
  set(${out_suites} "${suites}" PARENT_SCOPE)
  set(${out_groups} "${groups}" PARENT_SCOPE)
endfunction()
