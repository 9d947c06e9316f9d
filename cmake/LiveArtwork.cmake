# The live view's monitor and keyboard-case artwork: our own SVG drawings,
# embedded as text at build time and drawn to pictures when first shown.
set(_live_art_dir ${PROJECT_SOURCE_DIR}/src/app/live/art)
set(_live_art ${_live_art_dir}/monitor.svg ${_live_art_dir}/keyboard_case.svg)
set(VARNWICK_LIVE_ART_CPP ${CMAKE_BINARY_DIR}/generated/live_artwork.cpp)
string(REPLACE ";" "," _live_art_arg "${_live_art}")
add_custom_command(
  OUTPUT ${VARNWICK_LIVE_ART_CPP}
  COMMAND ${CMAKE_COMMAND} "-DOUT=${VARNWICK_LIVE_ART_CPP}" "-DFILES=${_live_art_arg}"
          -P ${PROJECT_SOURCE_DIR}/cmake/embed_live_artwork.cmake
  DEPENDS ${_live_art} ${PROJECT_SOURCE_DIR}/cmake/embed_live_artwork.cmake
  COMMENT "Embedding the live view artwork"
  VERBATIM)
