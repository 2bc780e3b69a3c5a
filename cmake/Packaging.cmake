# Install rules. Only the tool, the list checker and the list writer, their manual pages, the README and the licence texts are
# installed; test programs and the benchmark helper never are. scripts/package.sh makes the
# packages from an install into a staging folder:
#
#   native:  cmake --install build/release --prefix DIR
#              DIR/bin/sixsum, DIR/bin/sixsum-check, DIR/bin/sixsum-list,
#              DIR/share/man/man1/sixsum.1, sixsum-check.1 and sixsum-list.1, DIR/share/doc/sixsum/...
#            scripts/package.sh release   -> build/release/packages/ .deb, .tar.gz, SHA256SUMS
#   Windows: scripts/package.sh mingw     -> build/mingw/packages/ .zip, SHA256SUMS

include_guard(GLOBAL)

# Installs into destination each licence text that notice (a copyright file's text) points
# to in Debian's /usr/share/common-licenses: away from Debian, a pointer there leads nowhere.
function(sixsum_install_common_licenses notice destination)
  string(REGEX MATCHALL "/usr/share/common-licenses/[A-Za-z0-9.+-]*[A-Za-z0-9+-]" _refs
         "${notice}")
  list(REMOVE_DUPLICATES _refs)
  foreach(_ref IN LISTS _refs)
    if(NOT EXISTS "${_ref}")
      message(FATAL_ERROR "${_ref} not found: a notice points to it")
    endif()
    get_filename_component(_name "${_ref}" NAME)
    # GPL and LGPL are links to the latest version: the text itself goes in their place.
    file(REAL_PATH "${_ref}" _text)
    install(FILES "${_text}" DESTINATION "${destination}" RENAME "${_name}")
  endforeach()
endfunction()

if(WIN32)
  # A ZIP for Windows users: the program, a README written for them, our licence and the
  # notices of everything linked into the .exe.
  install(TARGETS sixsum sixsum-check sixsum-list RUNTIME DESTINATION .)
  install(FILES cmake/package/windows/README.txt DESTINATION .)
  install(FILES LICENSE DESTINATION . RENAME LICENSE.txt)
  install(FILES cmake/package/windows/THIRD-PARTY-NOTICES.txt DESTINATION .)
  # libcrypto, zlib and winpthreads: the licences kept with their cross-built libraries.
  install(DIRECTORY "${SIXSUM_MINGW_DEPS_DIR}/share/licenses/" DESTINATION licenses)
  # The mingw-w64 runtime (start-up code and the C library glue), GCC's libstdc++ and libgcc,
  # and xxHash's header are compiled or linked in too: the copyright files of the Debian
  # packages they came from.
  foreach(_sixsum_pair "mingw-w64;/usr/share/doc/mingw-w64-x86-64-dev/copyright"
                       "gcc;/usr/share/doc/gcc-mingw-w64-base/copyright"
                       "xxhash;/usr/share/doc/libxxhash-dev/copyright")
    list(GET _sixsum_pair 0 _sixsum_name)
    list(GET _sixsum_pair 1 _sixsum_file)
    if(NOT EXISTS "${_sixsum_file}")
      message(FATAL_ERROR "${_sixsum_file} not found: the ZIP would lack the ${_sixsum_name} notice")
    endif()
    install(FILES "${_sixsum_file}" DESTINATION "licenses/${_sixsum_name}")
    file(READ "${_sixsum_file}" _sixsum_notice)
    sixsum_install_common_licenses("${_sixsum_notice}" licenses/common-licenses)
  endforeach()
  unset(_sixsum_pair)
  unset(_sixsum_name)
  unset(_sixsum_file)
  unset(_sixsum_notice)
else()
  include(GNUInstallDirs)
  install(TARGETS sixsum sixsum-check sixsum-list RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")

  # The manual page is read from the source tree as it is (man -l man/sixsum.1), so it
  # names the version itself; a release that forgot it stops here.
  foreach(_sixsum_page sixsum.1 sixsum-check.1 sixsum-list.1)
    file(STRINGS man/${_sixsum_page} _sixsum_th REGEX "^\\.TH ")
    if(NOT _sixsum_th MATCHES "\"sixsum ${PROJECT_VERSION}\"")
      message(FATAL_ERROR
              "man/${_sixsum_page} does not name version ${PROJECT_VERSION} in: ${_sixsum_th}")
    endif()
    install(FILES man/${_sixsum_page} DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
  endforeach()
  unset(_sixsum_th)
  unset(_sixsum_page)

  # The copyright file covers sixsum and every library linked into it (libcrypto, zlib,
  # libdw with libelf, bzip2 and xz, the C++ runtime), in Debian's machine-readable format.
  install(FILES README.md cmake/package/copyright cmake/package/changelog
          DESTINATION "${CMAKE_INSTALL_DOCDIR}")
  # Our licence and the texts the copyright file points to, so that an install anywhere
  # holds them (the .deb leaves them to Debian's common-licenses).
  install(FILES LICENSE DESTINATION "${CMAKE_INSTALL_DOCDIR}")
  file(READ cmake/package/copyright _sixsum_notice)
  sixsum_install_common_licenses("${_sixsum_notice}" "${CMAKE_INSTALL_DOCDIR}/licenses")
  unset(_sixsum_notice)
endif()
