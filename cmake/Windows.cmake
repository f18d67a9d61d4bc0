# SPDX-License-Identifier: MIT
# The Windows build (mingw-w64, scripts/windows.sh): the three file
# libraries as QuorvinLZH.dll, QuorvinLZARI.dll and QuorvinLZW.dll, each
# exporting its entry function alone, undecorated and cdecl on 32-bit x86
# too, with the file and product version 1.0.0.1 in a version resource;
# libquorvin as libquorvin.dll with its import library libquorvin.dll.a and
# libquorvin.def (for MSVC's lib /def). Every DLL and program links the C++
# runtime, libgcc and winpthreads statically, so that it needs
# KERNEL32.dll and msvcrt.dll alone.
enable_language(RC)

# quorvin_version_resource(TARGET NAME FILE DESCRIPTION VERSION): compiles a
# version resource of VERSION (four numbers) into TARGET.
function(quorvin_version_resource target name file description version)
  string(REPLACE "." "," RC_VERSION_COMMAS ${version})
  set(RC_VERSION ${version})
  set(RC_NAME ${name})
  set(RC_FILE ${file})
  set(RC_DESCRIPTION ${description})
  set(rc ${PROJECT_BINARY_DIR}/resources/${name}.rc)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/version.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
endfunction()

set(quorvin_descriptions_LZH "Quorvin LZH file compression (LZSS)")
set(quorvin_descriptions_LZARI "Quorvin LZARI file compression (LZSS with arithmetic coding)")
set(quorvin_descriptions_LZW "Quorvin LZW file compression")
foreach(name IN ITEMS LZH LZARI LZW)
  set_target_properties(Quorvin${name} PROPERTIES PREFIX "" IMPORT_PREFIX "")
  target_link_options(Quorvin${name} PRIVATE -static)
  quorvin_version_resource(Quorvin${name} Quorvin${name} Quorvin${name}.dll "${quorvin_descriptions_${name}}"
                           ${QUORVIN_FILE_LIBRARY_VERSION})
endforeach()

target_link_options(quorvin_library PRIVATE -static "LINKER:--output-def,${PROJECT_BINARY_DIR}/lib/libquorvin.def")
quorvin_version_resource(quorvin_library libquorvin libquorvin.dll "Quorvin compression library"
                         ${PROJECT_VERSION}.0)

# quorvin_utf8_manifest(TARGET): the program TARGET runs with UTF-8 as its
# code page (cmake/utf8.manifest): argv and the narrow file functions take
# UTF-8, as names are on POSIX.
function(quorvin_utf8_manifest target)
  set(rc ${PROJECT_BINARY_DIR}/resources/${target}_manifest.rc)
  file(WRITE ${rc} "1 24 \"${PROJECT_SOURCE_DIR}/cmake/utf8.manifest\"\n")
  target_sources(${target} PRIVATE ${rc})
  set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS ${PROJECT_SOURCE_DIR}/cmake/utf8.manifest)
endfunction()
