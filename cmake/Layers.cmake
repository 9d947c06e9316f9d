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
  else()
    add_library(varnwick_${name} INTERFACE)
    target_include_directories(varnwick_${name} INTERFACE ${root})
    target_link_libraries(varnwick_${name} INTERFACE ${L_DEPS} ${L_LIBS})
  endif()
endfunction()
