# Delay-loaded Windows system DLLs for the Windows build.
#
# libcrypto imports user32 to tell a service from a desktop program before showing a fatal
# error, which a checksum run never does. Imported the usual way, user32 is loaded and
# initialised at every start, some 35 ms under Wine. Linked through a delay-load library, it
# is loaded on its first call instead, which a checksum run never makes.
#
# The .def files in cmake/delay/ name the functions libcrypto takes from each DLL. A function
# missing there is not an error: it is then imported the usual way, and the DLL is loaded at
# start again.

include_guard(GLOBAL)

find_program(SIXSUM_DLLTOOL x86_64-w64-mingw32-dlltool REQUIRED)
set(SIXSUM_DELAY_LOAD_LIBS "")
foreach(_sixsum_dll user32)
  set(_sixsum_lib "${PROJECT_BINARY_DIR}/delay/lib${_sixsum_dll}_delay.a")
  set(_sixsum_def "${CMAKE_CURRENT_LIST_DIR}/delay/${_sixsum_dll}.def")
  if(NOT EXISTS "${_sixsum_lib}" OR "${_sixsum_def}" IS_NEWER_THAN "${_sixsum_lib}")
    file(MAKE_DIRECTORY "${PROJECT_BINARY_DIR}/delay")
    # Named relative to its folder: dlltool makes the library's symbol names from the
    # name it is given, and an absolute one would put the build tree's path in the .exe.
    execute_process(
      COMMAND "${SIXSUM_DLLTOOL}" --input-def "${_sixsum_def}"
              --output-delaylib "lib${_sixsum_dll}_delay.a"
      WORKING_DIRECTORY "${PROJECT_BINARY_DIR}/delay"
      RESULT_VARIABLE _sixsum_rc)
    if(NOT _sixsum_rc EQUAL 0)
      message(FATAL_ERROR "dlltool could not make ${_sixsum_lib}")
    endif()
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${_sixsum_def}")
  list(APPEND SIXSUM_DELAY_LOAD_LIBS "${_sixsum_lib}")
endforeach()
unset(_sixsum_dll)
unset(_sixsum_lib)
unset(_sixsum_def)
unset(_sixsum_rc)

# Right after libcrypto on the link line, ahead of the usual import libraries, with the
# helper that loads a DLL at its first call.
get_target_property(_sixsum_crypto_deps OpenSSL::Crypto INTERFACE_LINK_LIBRARIES)
if(NOT _sixsum_crypto_deps)
  set(_sixsum_crypto_deps "")
endif()
set_target_properties(OpenSSL::Crypto PROPERTIES INTERFACE_LINK_LIBRARIES
  "${SIXSUM_DELAY_LOAD_LIBS};delayimp;${_sixsum_crypto_deps}")
unset(_sixsum_crypto_deps)
