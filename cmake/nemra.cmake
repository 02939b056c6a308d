# Shared compile settings and the helpers that turn a source folder into a library or a test program.

# The same bits for the same inputs on every build: no contraction into FMA, no fast-math, no -march.
add_compile_options(-Wall -Wextra -ffp-contract=off -fno-strict-aliasing)
# The audio kernels' 256-bit vector types pass only between functions inlined into the AVX2 and AVX-512
# builds of the kernels (checked by wide_kernels_only_where_chosen), never through a call.
add_compile_options(-Wno-psabi)
if(WIN32)
  add_compile_definitions(__USE_MINGW_ANSI_STDIO=1 WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0601)
  # Hosts load the DLLs without our runtime beside them: link the C and C++ runtimes and winpthread in.
  add_link_options(-static)
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    # Hosts call in with a 4-byte aligned stack; doubles must not run on the x87 unit.
    add_compile_options(-msse2 -mfpmath=sse -mstackrealign)
  endif()
endif()

set(NEMRA_SANITIZE "" CACHE STRING "Sanitizer flags for the whole build (e.g. address,undefined or thread)")
if(NEMRA_SANITIZE)
  add_compile_options(-fsanitize=${NEMRA_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${NEMRA_SANITIZE})
  add_compile_definitions(NEMRA_SANITIZED=1)
endif()

# Collects the platform-appropriate sources of a folder: files ending in _win32 (or _win32_test) build
# only for Windows, files ending in _posix (or _posix_test) only elsewhere.
function(nemra_sources out dir pattern)
  file(GLOB files CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/${dir}/${pattern}")
  set(kept "")
  foreach(f IN LISTS files)
    get_filename_component(stem "${f}" NAME_WE)
    if(stem MATCHES "_win32(_test)?$" AND NOT WIN32)
      continue()
    endif()
    if(stem MATCHES "_posix(_test)?$" AND WIN32)
      continue()
    endif()
    list(APPEND kept "${f}")
  endforeach()
  set(${out} "${kept}" PARENT_SCOPE)
endfunction()

# nemra_module(<library> <folder> [DEPS <libraries>])
# One static library per module package; a header-only package becomes an interface library.
function(nemra_module name dir)
  cmake_parse_arguments(M "" "" "DEPS" ${ARGN})
  nemra_sources(srcs "${dir}" "*.cpp")
  if(srcs)
    add_library(${name} STATIC ${srcs})
    set(scope PUBLIC)
  else()
    add_library(${name} INTERFACE)
    set(scope INTERFACE)
  endif()
  target_include_directories(${name} ${scope} "${PROJECT_SOURCE_DIR}/src")
  if(M_DEPS)
    target_link_libraries(${name} ${scope} ${M_DEPS})
  endif()
endfunction()
