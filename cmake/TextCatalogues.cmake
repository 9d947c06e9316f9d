# The interface texts: one catalogue per language (po/<language>.po), turned
# into C++ tables when the program is built, so that nothing is read from
# files or asked of the system's locales while it runs.
find_package(Python3 COMPONENTS Interpreter REQUIRED)
set(_catalogue_dir ${PROJECT_SOURCE_DIR}/po)
set(VARNWICK_TEXT_CATALOGUES_CPP ${CMAKE_BINARY_DIR}/generated/text_catalogues.cpp)
add_custom_command(
  OUTPUT ${VARNWICK_TEXT_CATALOGUES_CPP}
  COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/scripts/generate_text_catalogues.py ${VARNWICK_TEXT_CATALOGUES_CPP}
          en=${_catalogue_dir}/en.po ru=${_catalogue_dir}/ru.po
  DEPENDS ${_catalogue_dir}/en.po ${_catalogue_dir}/ru.po ${PROJECT_SOURCE_DIR}/scripts/generate_text_catalogues.py
          ${PROJECT_SOURCE_DIR}/scripts/po_files.py
  COMMENT "Compiling the text catalogues"
  VERBATIM)
