# Install rules and packages. Only the tool, its manual page, the README and the licence
# texts are installed; test programs and the benchmark helper never are.
#
#   native:  cmake --install build/release --prefix DIR
#              DIR/bin/sixsum, DIR/share/man/man1/sixsum.1, DIR/share/doc/sixsum/...
#            scripts/package.sh release   -> build/release/packages/ .deb, .tar.gz, SHA256SUMS
#   Windows: scripts/package.sh mingw     -> build/mingw/packages/ .zip, SHA256SUMS

include_guard(GLOBAL)

set(CPACK_PACKAGE_NAME sixsum)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "sixsum developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "six checksums of one file on one line")
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
set(CPACK_OUTPUT_FILE_PREFIX packages)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)

if(WIN32)
  # A ZIP with the program, the README, our licence and those of what is linked into it.
  install(TARGETS sixsum RUNTIME DESTINATION .)
  install(FILES README.md LICENSE DESTINATION .)
  install(DIRECTORY "${SIXSUM_MINGW_DEPS_DIR}/share/licenses/" DESTINATION licenses)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win64)
  set(CPACK_PACKAGE_FILE_NAME "sixsum-${PROJECT_VERSION}-win64")
else()
  include(GNUInstallDirs)
  install(TARGETS sixsum RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")

  # The manual page carries the version of this build.
  configure_file(man/sixsum.1 "${PROJECT_BINARY_DIR}/sixsum.1" @ONLY)
  install(FILES "${PROJECT_BINARY_DIR}/sixsum.1" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")

  install(FILES README.md LICENSE DESTINATION "${CMAKE_INSTALL_DOCDIR}")
  # Linked in statically, libcrypto, zlib and libdw (with libelf, bzip2 and xz) travel with
  # their licences: the copyright files of the very Debian packages the archives came from.
  if(SIXSUM_STATIC_DEPS)
    foreach(_sixsum_pair "openssl;/usr/share/doc/libssl3/copyright"
                         "zlib;/usr/share/doc/zlib1g/copyright"
                         "elfutils;/usr/share/doc/libdw1/copyright"
                         "bzip2;/usr/share/doc/libbz2-1.0/copyright"
                         "xz;/usr/share/doc/liblzma5/copyright")
      list(GET _sixsum_pair 0 _sixsum_name)
      list(GET _sixsum_pair 1 _sixsum_file)
      if(EXISTS "${_sixsum_file}")
        install(FILES "${_sixsum_file}" DESTINATION "${CMAKE_INSTALL_DOCDIR}/licenses"
                RENAME "${_sixsum_name}")
      else()
        message(WARNING "${_sixsum_file} not found: the packages will lack the ${_sixsum_name} licence")
      endif()
    endforeach()
    unset(_sixsum_pair)
    unset(_sixsum_name)
    unset(_sixsum_file)
  endif()

  set(CPACK_GENERATOR DEB TGZ)
  set(CPACK_PACKAGE_FILE_NAME "sixsum-${PROJECT_VERSION}-linux-${CMAKE_SYSTEM_PROCESSOR}")
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "sixsum developers <sixsum@invalid>")
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
      "Adler-32, CRC-32, MD5, SHA-1, SHA-256 and SHA-512 of one file, each in its own\n pass, written as one line of lowercase hexadecimal and the path.")
  # Depends is worked out by dpkg-shlibdeps from the shared libraries the tool really
  # loads, so it follows whatever is linked statically or not.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()

include(CPack)
