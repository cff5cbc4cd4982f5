# The libraries that only printing, mail and unpacking use (libcups, libcurl, libzip) are opened
# by the program when a feature first needs them, not linked: the program's start then neither
# loads nor links them and the libraries they bring. Here each one's SONAME is read from the
# library the build found (the program opens that name), and the Debian package's dependency
# on it is taken from the library package's shlibs file, as dpkg-shlibdeps would for a link.

# tessaro_soname(<variable> <library file>): the SONAME written in the library file.
function(tessaro_soname out file)
  get_filename_component(real "${file}" REALPATH)
  execute_process(COMMAND ${CMAKE_OBJDUMP} -p "${real}" OUTPUT_VARIABLE dump
                  RESULT_VARIABLE code ERROR_QUIET)
  if(NOT code EQUAL 0 OR NOT dump MATCHES "SONAME +([^ \n]+)")
    message(FATAL_ERROR "No SONAME found in ${real}")
  endif()
  set(${out} ${CMAKE_MATCH_1} PARENT_SCOPE)
endfunction()

# tessaro_shlibs_depends(<variable> <soname>): the package dependency the library's shlibs file
# gives for that SONAME (e.g. "libzip4 (>= 1.7.3)"); empty where there is none.
function(tessaro_shlibs_depends out soname)
  set(${out} "" PARENT_SCOPE)
  if(NOT soname MATCHES "^(.+)\\.so\\.(.+)$")
    return()
  endif()
  set(name ${CMAKE_MATCH_1})
  set(version ${CMAKE_MATCH_2})
  file(GLOB shlibs /var/lib/dpkg/info/*.shlibs)
  foreach(f ${shlibs})
    file(STRINGS ${f} lines REGEX "^${name} ${version} ")
    foreach(line ${lines})
      if(line MATCHES "^${name} ${version} (.+)$")
        set(${out} "${CMAKE_MATCH_1}" PARENT_SCOPE)
        return()
      endif()
    endforeach()
  endforeach()
endfunction()

list(GET LIBZIP_LINK_LIBRARIES 0 TESSARO_ZIP_FILE)
get_target_property(TESSARO_CURL_FILE CURL::libcurl LOCATION)
list(GET CUPS_LIBRARIES 0 TESSARO_CUPS_FILE)
tessaro_soname(TESSARO_ZIP_SONAME ${TESSARO_ZIP_FILE})
tessaro_soname(TESSARO_CURL_SONAME ${TESSARO_CURL_FILE})
tessaro_soname(TESSARO_CUPS_SONAME ${TESSARO_CUPS_FILE})

set(TESSARO_OPENED_DEPENDS)
foreach(soname ${TESSARO_ZIP_SONAME} ${TESSARO_CURL_SONAME} ${TESSARO_CUPS_SONAME})
  tessaro_shlibs_depends(depends ${soname})
  if(depends)
    list(APPEND TESSARO_OPENED_DEPENDS "${depends}")
  else()
    message(WARNING "No Debian package found for ${soname}: the package will not depend on it")
  endif()
endforeach()
list(JOIN TESSARO_OPENED_DEPENDS ", " TESSARO_OPENED_DEPENDS)
