# What a Linux system installs beside the programs: manual pages, the polkit action of StartTRX,
# the Debian documentation files, the AppStream metadata; and the Debian package made by CPack
# from the install rules (cmake --build build --target package).

set(TESSARO_LICENSE "LicenseRef-proprietary" CACHE STRING "SPDX licence expression of Tessaro")
set(TESSARO_RELEASE_DATE 2020-01-01)
set(TESSARO_RELEASE_DATE_RFC2822 "Wed, 01 Jan 2020 00:00:00 +0000")
set(TESSARO_CONTACT_MAIL tessaro@tessaro.example.org)
# The project's home page, published in the AppStream metadata and the package only when one is
# given (cmake -DTESSARO_HOMEPAGE=https://...): no address that cannot be reached goes out.
set(TESSARO_HOMEPAGE "" CACHE STRING "Home page of Tessaro (none: no address is published)")
set(TESSARO_HOMEPAGE_URL "")
if(TESSARO_HOMEPAGE)
  set(TESSARO_HOMEPAGE_URL "\n  <url type=\"homepage\">${TESSARO_HOMEPAGE}</url>")
endif()

# The release entry carries the project's version.
configure_file(${DATA}/org.tessaro.Tessaro.metainfo.xml.in
               ${CMAKE_BINARY_DIR}/org.tessaro.Tessaro.metainfo.xml @ONLY)

# Manual pages and the changelog, compressed as Debian keeps them (-n: no name or time stamp, so
# the package is the same from build to build).
set(TESSARO_COMPRESSED)
foreach(page man/TRXW1-0.1 man/StartTRX.1 man/trxdb.1 debian/changelog)
  configure_file(${DATA}/${page} ${CMAKE_BINARY_DIR}/${page} @ONLY)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/${page}.gz
    COMMAND gzip -9nkf ${CMAKE_BINARY_DIR}/${page}
    DEPENDS ${CMAKE_BINARY_DIR}/${page})
  list(APPEND TESSARO_COMPRESSED ${CMAKE_BINARY_DIR}/${page}.gz)
endforeach()
configure_file(${DATA}/debian/copyright ${CMAKE_BINARY_DIR}/debian/copyright @ONLY)
add_custom_target(packaging_files ALL DEPENDS ${TESSARO_COMPRESSED})

install(FILES ${CMAKE_BINARY_DIR}/man/TRXW1-0.1.gz ${CMAKE_BINARY_DIR}/man/StartTRX.1.gz
              ${CMAKE_BINARY_DIR}/man/trxdb.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# The action names /usr/bin/TRXW1-0, where the package puts it; StartTRX uses it for that path
# only, so under another prefix the file is installed but never used.
install(FILES ${DATA}/org.tessaro.Tessaro.policy DESTINATION ${CMAKE_INSTALL_DATADIR}/polkit-1/actions)
install(FILES ${CMAKE_BINARY_DIR}/debian/copyright ${CMAKE_BINARY_DIR}/debian/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/tessaro)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tessaro)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Tessaro developers")
set(CPACK_PACKAGE_CONTACT "The Tessaro developers <${TESSARO_CONTACT_MAIL}>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "flash cards for learning Bible verses and more by heart")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Tessaro quizzes you on questions and their answers: at random, one topic at a
time, or only on those you marked as weak. Cards are added, changed and
searched in the quiz window or imported from text with trxdb; tests and lists
can be printed. A sample database of Bible verses comes with it.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION education)
if(TESSARO_HOMEPAGE)
  set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${TESSARO_HOMEPAGE})
endif()
# Dependencies from the libraries the programs link, through dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# And on those the programs open when a feature first needs them (cmake/SystemLibraries.cmake).
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${TESSARO_OPENED_DEPENDS}")
# StartTRX asks for the password through pkexec; without it, it starts the program directly.
# Fonts with the glyphs of Greek, Cyrillic, Hebrew (DejaVu) and Chinese, Japanese, Korean text.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "pkexec, fonts-dejavu-core, fonts-wqy-microhei")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
    GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
include(CPack)
