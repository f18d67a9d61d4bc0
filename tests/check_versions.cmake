# SPDX-License-Identifier: MIT
# Fails unless every place the release is written agrees with VERSION, the
# one set in CMakeLists.txt: the generated header, libquorvin's file name
# and the sonames (read with READELF), the pkg-config files, the CMake
# package's version file, the Debian package's settings, the manual page,
# quorvin --version (HOST, run through the command line EMULATOR in a
# cross build), the Python package and the npm package when the build has
# them, and CHANGELOG.md and debian/changelog (in SOURCE).
cmake_policy(VERSION 3.20)
set(failures)
macro(expect what actual)
  if(NOT "${actual}" STREQUAL "${ARGN}")
    list(APPEND failures "${what}: '${actual}', expected '${ARGN}'")
  endif()
endmacro()

string(REPLACE "." ";" parts ${VERSION})
list(GET parts 0 major)
list(GET parts 1 minor)
list(GET parts 2 patch)

file(READ ${BUILD}/include/quorvin/version.h header)
foreach(part MAJOR MINOR PATCH)
  string(REGEX MATCH "#define QUORVIN_VERSION_${part} ([0-9]+)" unused "${header}")
  string(TOLOWER ${part} var)
  expect("QUORVIN_VERSION_${part}" "${CMAKE_MATCH_1}" ${${var}})
endforeach()
string(REGEX MATCH "#define QUORVIN_VERSION_STRING \"([^\"]*)\"" unused "${header}")
expect("QUORVIN_VERSION_STRING" "${CMAKE_MATCH_1}" ${VERSION})

function(soname_of library var)
  execute_process(COMMAND ${READELF} -d ${library} OUTPUT_VARIABLE dynamic)
  string(REGEX MATCH "Library soname: \\[([^]]*)\\]" unused "${dynamic}")
  set(${var} "${CMAKE_MATCH_1}" PARENT_SCOPE)
endfunction()
soname_of(${BUILD}/lib/libquorvin.so.${VERSION} soname)
expect("libquorvin.so.${VERSION}'s soname" "${soname}" libquorvin.so.${major})
foreach(name LZH LZARI LZW)
  soname_of(${BUILD}/lib/libQuorvin${name}.so.1.0.0.1 soname)
  expect("libQuorvin${name}.so.1.0.0.1's soname" "${soname}" libQuorvin${name}.so.1)
endforeach()

file(GLOB pc_files ${BUILD}/pkgconfig/*.pc)
foreach(pc IN LISTS pc_files)
  file(STRINGS ${pc} line REGEX "^Version: ")
  expect("${pc}" "${line}" "Version: ${VERSION}")
endforeach()
list(LENGTH pc_files count)
expect("number of pkg-config files" ${count} 4)

include(${BUILD}/QuorvinConfigVersion.cmake)
expect("QuorvinConfigVersion.cmake" "${PACKAGE_VERSION}" ${VERSION})
include(${BUILD}/CPackConfig.cmake)
expect("CPACK_PACKAGE_VERSION" "${CPACK_PACKAGE_VERSION}" ${VERSION})

file(STRINGS ${BUILD}/share/man/man1/quorvin.1 title REGEX "^\\.TH ")
expect("manual page title" "${title}" ".TH QUORVIN 1 \"\" \"Quorvin ${VERSION}\" \"User Commands\"")

separate_arguments(emulator UNIX_COMMAND "${EMULATOR}")
execute_process(COMMAND ${emulator} ${HOST} --version OUTPUT_VARIABLE out OUTPUT_STRIP_TRAILING_WHITESPACE)
expect("quorvin --version" "${out}" "quorvin ${VERSION} (libquorvin ${VERSION})")

file(GLOB python_module ${BUILD}/python/quorvin/_quorvin*)
load_cache(${BUILD} READ_WITH_PREFIX cache_ Python3_EXECUTABLE)
if(python_module AND cache_Python3_EXECUTABLE)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env PYTHONPATH=${BUILD}/python PYTHONDONTWRITEBYTECODE=1
                          ${cache_Python3_EXECUTABLE} -c "import quorvin; print(quorvin.__version__)"
                  OUTPUT_VARIABLE out OUTPUT_STRIP_TRAILING_WHITESPACE)
  expect("quorvin.__version__" "${out}" ${VERSION})
endif()

if(EXISTS ${BUILD}/package/package.json)
  file(READ ${BUILD}/package/package.json manifest)
  string(JSON npm_version GET "${manifest}" version)
  expect("the npm package's version" "${npm_version}" ${VERSION})
endif()

file(STRINGS ${SOURCE}/CHANGELOG.md release REGEX "^## \\[[0-9]")
list(GET release 0 latest)
string(REGEX MATCH "^## \\[([^]]*)\\]" unused "${latest}")
expect("the latest release in CHANGELOG.md" "${CMAKE_MATCH_1}" ${VERSION})

file(STRINGS ${SOURCE}/debian/changelog entry LIMIT_COUNT 1)
string(REGEX MATCH "^quorvin \\(([^)-]*)-[^)]*\\)" unused "${entry}")
expect("the upstream version of debian/changelog's latest entry" "${CMAKE_MATCH_1}" ${VERSION})

if(failures)
  list(JOIN failures "\n  " text)
  message(FATAL_ERROR "versions that disagree with ${VERSION}:\n  ${text}")
endif()
message(STATUS "every place says ${VERSION}")
