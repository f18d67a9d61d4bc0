# SPDX-License-Identifier: MIT
# Installation: the three file libraries and libquorvin (shared, with their
# SONAME links, and static) with the public headers, the host command and
# its manual page, a CMake package with the imported targets Quorvin::LZH,
# Quorvin::LZARI, Quorvin::LZW, Quorvin::quorvin and Quorvin::quorvin_static,
# one pkg-config file per library, and a Debian package through CPack.
include(CMakePackageConfigHelpers)

set(QUORVIN_LIBRARIES LZH LZARI LZW)
set(QUORVIN_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Quorvin)

foreach(name IN LISTS QUORVIN_LIBRARIES)
  install(TARGETS Quorvin${name} EXPORT QuorvinTargets
          LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
          INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
  set(QUORVIN_PC_NAME Quorvin${name})
  file(RELATIVE_PATH QUORVIN_PC_PREFIX ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
  configure_file(${PROJECT_SOURCE_DIR}/cmake/quorvin.pc.in ${PROJECT_BINARY_DIR}/pkgconfig/Quorvin${name}.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/pkgconfig/Quorvin${name}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/include/quorvin/quorvin.h ${PROJECT_SOURCE_DIR}/include/quorvin/api.h
              ${PROJECT_SOURCE_DIR}/include/quorvin/quorvin.hpp ${PROJECT_BINARY_DIR}/include/quorvin/version.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/quorvin)

install(TARGETS quorvin_library quorvin_static EXPORT QuorvinTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
file(RELATIVE_PATH QUORVIN_PC_PREFIX ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
configure_file(${PROJECT_SOURCE_DIR}/cmake/libquorvin.pc.in ${PROJECT_BINARY_DIR}/pkgconfig/quorvin.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/pkgconfig/quorvin.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

if(QUORVIN_BUILD_HOST)
  install(TARGETS quorvin RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${PROJECT_BINARY_DIR}/share/man/man1/quorvin.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

install(EXPORT QuorvinTargets NAMESPACE Quorvin:: DESTINATION ${QUORVIN_CMAKE_DIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/QuorvinConfig.cmake.in
  ${PROJECT_BINARY_DIR}/QuorvinConfig.cmake INSTALL_DESTINATION ${QUORVIN_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/QuorvinConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/QuorvinConfig.cmake ${PROJECT_BINARY_DIR}/QuorvinConfigVersion.cmake
        DESTINATION ${QUORVIN_CMAKE_DIR})

set(CPACK_PACKAGE_NAME quorvin)
set(CPACK_PACKAGE_VENDOR "Quorvin")
set(CPACK_PACKAGE_CONTACT "Quorvin maintainers <maintainers@quorvin.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}: LZSS, LZARI and LZW file compression")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6")
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
include(CPack)
