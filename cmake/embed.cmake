# Compiles binary files into the program as byte arrays, with CMake alone, so cross builds need no
# tool built for the host.
#
# nemra_embed_resources(<library> <folder> <namespace> <patterns...>)
#   Makes a static library holding one array per file of the folder that matches a pattern, and a
#   header <folder name>/resources.h in the build tree declaring, for a file "Lato-Semibold.ttf",
#     extern const unsigned char Lato_Semibold_ttf[];
#     extern const std::size_t Lato_Semibold_ttf_size;
#
# Run as a script (cmake -DIN=<file> -DOUT=<cpp> -DNAME=<identifier> -DNS=<namespace> -P embed.cmake)
# it writes the source of one array.

if(CMAKE_SCRIPT_MODE_FILE)
  file(READ "${IN}" hex HEX)
  string(LENGTH "${hex}" hexLength)
  math(EXPR size "${hexLength} / 2")
  # One string literal of escaped bytes compiles far faster than a list of numbers. Every byte is
  # escaped, so no escape can swallow the digit after it; lines of 64 bytes.
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\\\x\\1" escaped "${hex}")
  string(REGEX REPLACE "((\\\\x[0-9a-f][0-9a-f])(\\\\x[0-9a-f][0-9a-f])(\\\\x[0-9a-f][0-9a-f])(\\\\x[0-9a-f][0-9a-f])(\\\\x[0-9a-f][0-9a-f])(\\\\x[0-9a-f][0-9a-f])(\\\\x[0-9a-f][0-9a-f])(\\\\x[0-9a-f][0-9a-f]))"
         "\\1\n" escaped "${escaped}")
  string(REPLACE "\n" "\"\n\"" escaped "${escaped}")
  file(WRITE "${OUT}.tmp"
    "// Generated from ${IN}; do not edit.\n"
    "#include <cstddef>\n"
    "namespace ${NS} {\n"
    "extern const unsigned char ${NAME}[];\n"
    "extern const std::size_t ${NAME}_size;\n"
    "alignas(16) const unsigned char ${NAME}[${size} + 1] =\n\"${escaped}\";\n"
    "const std::size_t ${NAME}_size = ${size};\n"
    "} // namespace ${NS}\n")
  file(RENAME "${OUT}.tmp" "${OUT}")
  return()
endif()

set(NEMRA_EMBED_SCRIPT "${CMAKE_CURRENT_LIST_FILE}")

function(nemra_embed_resources library dir ns)
  set(patterns ${ARGN})
  get_filename_component(folder "${dir}" NAME)
  set(genDir "${CMAKE_BINARY_DIR}/generated")
  set(sources "")
  set(decls "")
  set(files "")
  foreach(p IN LISTS patterns)
    file(GLOB found CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/${dir}/${p}")
    list(APPEND files ${found})
  endforeach()
  list(REMOVE_DUPLICATES files)
  list(SORT files)
  foreach(f IN LISTS files)
    get_filename_component(fileName "${f}" NAME)
    string(MAKE_C_IDENTIFIER "${fileName}" name)
    set(out "${genDir}/${folder}/${name}.cpp")
    add_custom_command(OUTPUT "${out}"
      COMMAND "${CMAKE_COMMAND}" "-DIN=${f}" "-DOUT=${out}" "-DNAME=${name}" "-DNS=${ns}"
              -P "${NEMRA_EMBED_SCRIPT}"
      DEPENDS "${f}" "${NEMRA_EMBED_SCRIPT}"
      COMMENT "Embedding ${fileName}"
      VERBATIM)
    list(APPEND sources "${out}")
    string(APPEND decls "extern const unsigned char ${name}[];\nextern const std::size_t ${name}_size;\n")
  endforeach()
  file(CONFIGURE OUTPUT "${genDir}/${folder}/resources.h" CONTENT
"#pragma once
// Generated: the files of ${dir}, compiled in.
#include <cstddef>
namespace ${ns} {
${decls}} // namespace ${ns}
" @ONLY)
  add_library(${library} STATIC ${sources})
  target_include_directories(${library} PUBLIC "${genDir}")
endfunction()
