# The plug-in libraries: what each format's library exports, written once, and the settings every
# bundle shares. The linker's version script (ELF) or module-definition file (Windows) is generated
# from the list, and the export checks compare the built library with the same list.

# The entry points of each format, per platform. "alias=name" exports `name` a second time as `alias`.
set(NEMRA_EXPORTS_VST3_POSIX GetPluginFactory ModuleEntry ModuleExit)
set(NEMRA_EXPORTS_VST3_WIN32 GetPluginFactory InitDll ExitDll bundleEntry bundleExit)
set(NEMRA_EXPORTS_VST2_POSIX VSTPluginMain)
set(NEMRA_EXPORTS_VST2_WIN32 VSTPluginMain)
# Older 32-bit Windows hosts look the entry up as "main".
set(NEMRA_EXPORTS_VST2_WIN32_X86 VSTPluginMain main=VSTPluginMain)
set(NEMRA_EXPORTS_AAX_POSIX ACFCanUnloadNow ACFGetClassFactory ACFGetSDKVersion ACFRegisterComponent
  ACFRegisterPlugin ACFShutdown ACFStartup NemraEnumerateTFX)
set(NEMRA_EXPORTS_AAX_WIN32 ${NEMRA_EXPORTS_AAX_POSIX})
set(NEMRA_EXPORTS_AU_POSIX nemraAUEntryPoint nemraAUCarbonViewEntryPoint)

# nemra_export_list(<out> <FORMAT>): the entries of a format for this build's platform.
function(nemra_export_list out format)
  if(WIN32 AND CMAKE_SIZEOF_VOID_P EQUAL 4 AND DEFINED NEMRA_EXPORTS_${format}_WIN32_X86)
    set(list ${NEMRA_EXPORTS_${format}_WIN32_X86})
  elseif(WIN32)
    set(list ${NEMRA_EXPORTS_${format}_WIN32})
  else()
    set(list ${NEMRA_EXPORTS_${format}_POSIX})
  endif()
  if(NOT list)
    message(FATAL_ERROR "no export list for ${format} on this platform")
  endif()
  set(${out} ${list} PARENT_SCOPE)
endfunction()

# nemra_export_file(<out> <name> <entries...>): writes the version script (or .def file) of the
# entries into <build>/exports/ and the names a check expects (one a line, as the library shows them)
# beside it; the files are rewritten only when they change, so a library relinks only then.
function(nemra_export_file out name)
  set(names "")
  if(WIN32)
    set(text "EXPORTS\n")
    foreach(e IN LISTS ARGN)
      string(APPEND text "    ${e}\n")
      string(REGEX REPLACE "=.*" "" shown "${e}")
      string(APPEND names "${shown}\n")
    endforeach()
    set(file "${CMAKE_BINARY_DIR}/exports/${name}.def")
  else()
    set(text "{\n  global:\n")
    foreach(e IN LISTS ARGN)
      if(e MATCHES "=")
        message(FATAL_ERROR "${name}: an ELF library cannot export ${e} under a second name")
      endif()
      string(APPEND text "    ${e};\n")
      string(APPEND names "${e}\n")
    endforeach()
    string(APPEND text "  local:\n    *;\n};\n")
    set(file "${CMAKE_BINARY_DIR}/exports/${name}.map")
  endif()
  file(CONFIGURE OUTPUT "${file}" CONTENT "${text}" @ONLY)
  file(CONFIGURE OUTPUT "${CMAKE_BINARY_DIR}/exports/${name}.names" CONTENT "${names}" @ONLY)
  set(${out} "${file}" PARENT_SCOPE)
endfunction()

# nemra_export_only(<target> <name> <entries...>): the module exports exactly these entries.
function(nemra_export_only target name)
  nemra_export_file(file ${name} ${ARGN})
  if(WIN32)
    target_sources(${target} PRIVATE "${file}")
  else()
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS "${file}")
    target_link_options(${target} PRIVATE "-Wl,--version-script=${file}")
  endif()
  set_target_properties(${target} PROPERTIES NEMRA_EXPORTS "${ARGN}")
endfunction()

# nemra_plugin_bundle(<target> FORMAT <VST3|VST2|AAX|AU> SOURCES <files> LIBS <libraries>
#                     DIRECTORY <output folder> [SUFFIX <suffix>] [PREFIX <prefix>])
# A plug-in library named quiltra: only its format's entry points visible (hidden by default, the
# export list on top), placed in its bundle's folder, and linked with every symbol resolved (unless
# a sanitizer's run-time library provides some at load).
function(nemra_plugin_bundle target)
  cmake_parse_arguments(B "" "FORMAT;DIRECTORY;SUFFIX;PREFIX" "SOURCES;LIBS" ${ARGN})
  add_library(${target} MODULE ${B_SOURCES})
  target_link_libraries(${target} PRIVATE ${B_LIBS})
  if(NOT DEFINED B_PREFIX)
    set(B_PREFIX "")
  endif()
  if(NOT B_SUFFIX)
    if(WIN32)
      set(B_SUFFIX ".dll")
    else()
      set(B_SUFFIX ".so")
    endif()
  endif()
  set_target_properties(${target} PROPERTIES OUTPUT_NAME quiltra PREFIX "${B_PREFIX}" SUFFIX "${B_SUFFIX}"
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON LIBRARY_OUTPUT_DIRECTORY "${B_DIRECTORY}")
  nemra_export_list(entries ${B_FORMAT})
  nemra_export_only(${target} ${target} ${entries})
  if(NOT WIN32 AND NOT NEMRA_SANITIZE)
    target_link_options(${target} PRIVATE -Wl,--no-undefined)
  endif()
endfunction()
