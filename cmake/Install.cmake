# SPDX-License-Identifier: MIT
# Installation: the three file libraries and libquorvin (shared, with their
# SONAME links, and static) with the public headers, the host command and
# its manual page, a CMake package with the imported targets Quorvin::quorvin
# and Quorvin::quorvin_static and the components lzh, lzari and lzw
# (Quorvin::LZH, Quorvin::LZARI, Quorvin::LZW), one pkg-config file per
# library, and a quick single .deb through CPack (the Debian packages proper
# are built from debian/).
include(CMakePackageConfigHelpers)

set(QUORVIN_LIBRARIES LZH LZARI LZW)
set(QUORVIN_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Quorvin)

# quorvin_install_pkgconfig(TEMPLATE NAME): NAME.pc from TEMPLATE. Its prefix
# is the one the files are installed below, cmake --install --prefix
# included (cmake/PkgConfigPrefix.cmake writes it at install time), so that
# a system install says prefix=/usr and pkg-config leaves out the -L and -I
# of the system's own folders. With QUORVIN_RELOCATABLE_PKGCONFIG it is the
# path from the file's folder up to the prefix, through ${pcfiledir}, for a
# tree that is moved after installation. The build tree's copy
# (pkgconfig/) names the configured prefix.
function(quorvin_install_pkgconfig template name)
  foreach(dir LIBDIR INCLUDEDIR)
    if(IS_ABSOLUTE ${CMAKE_INSTALL_${dir}})
      set(QUORVIN_PC_${dir} ${CMAKE_INSTALL_${dir}})
    else()
      set(QUORVIN_PC_${dir} "\${prefix}/${CMAKE_INSTALL_${dir}}")
    endif()
  endforeach()
  set(QUORVIN_PC_PREFIX ${CMAKE_INSTALL_PREFIX})
  configure_file(${PROJECT_SOURCE_DIR}/cmake/${template} ${PROJECT_BINARY_DIR}/pkgconfig/${name}.pc @ONLY)
  set(installed ${PROJECT_BINARY_DIR}/pkgconfig-install/${name}.pc)
  if(QUORVIN_RELOCATABLE_PKGCONFIG)
    file(RELATIVE_PATH up ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
    string(REGEX REPLACE "/$" "" up "${up}")
    set(QUORVIN_PC_PREFIX "\${pcfiledir}/${up}")
    configure_file(${PROJECT_SOURCE_DIR}/cmake/${template} ${installed} @ONLY)
  else()
    install(CODE "set(QUORVIN_PC_IN \"${PROJECT_BINARY_DIR}/pkgconfig/${name}.pc\")
                  set(QUORVIN_PC_OUT \"${installed}\")
                  include(\"${PROJECT_SOURCE_DIR}/cmake/PkgConfigPrefix.cmake\")")
  endif()
  install(FILES ${installed} DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endfunction()

# Each file library is a component of the CMake package with a targets file
# of its own, so that the package finds those that are installed.
foreach(name IN LISTS QUORVIN_LIBRARIES)
  string(TOLOWER ${name} component)
  install(TARGETS Quorvin${name} EXPORT Quorvin${name}Targets
          LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
          INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
  install(EXPORT Quorvin${name}Targets NAMESPACE Quorvin:: DESTINATION ${QUORVIN_CMAKE_DIR}
          FILE Quorvin-${component}-targets.cmake)
  set(QUORVIN_PC_NAME Quorvin${name})
  quorvin_install_pkgconfig(quorvin.pc.in Quorvin${name})
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/include/quorvin/quorvin.h ${PROJECT_SOURCE_DIR}/include/quorvin/api.h
              ${PROJECT_SOURCE_DIR}/include/quorvin/quorvin.hpp ${PROJECT_BINARY_DIR}/include/quorvin/version.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/quorvin)

install(TARGETS quorvin_library quorvin_static EXPORT QuorvinTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
quorvin_install_pkgconfig(libquorvin.pc.in quorvin)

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

# One .deb with everything in it, for a quick local install (cpack -G DEB
# in the build folder). A Debian system takes the split packages of
# debian/ (dpkg-buildpackage), which follow Debian policy.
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
