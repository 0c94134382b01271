# Installation and the Debian package.
#
#   cmake --install BUILD            installs under CMAKE_INSTALL_PREFIX
#   cd BUILD && cpack -G DEB         makes tovra_<version>_<arch>.deb (for /usr)
#
# bin/tovra, bin/tovra-inspect, libexec/tovra/tovra-diz, share/man/man1/tovra.1.gz and
# tovra-inspect.1.gz (gzipped at build time when gzip is found, else plain),
# share/doc/tovra/{README.md,formats.md,tovra.cfg,copyright} and the example
# upload tester share/doc/tovra/examples/ul-test.sh. The installed README is
# the package's own guide (share/README.md), which names only what the
# package holds: the source tree's README is for those who build TOVRA.

install(TARGETS tovra RUNTIME DESTINATION bin)
# The reader of FILE_ID.DIZ, which the door runs confined, in a child.
install(TARGETS tovra-diz RUNTIME DESTINATION libexec/tovra)
if(TARGET tovra-inspect)
  install(TARGETS tovra-inspect RUNTIME DESTINATION bin)
endif()

# Manual pages.
set(TOVRA_MAN_PAGES
  ${CMAKE_SOURCE_DIR}/man/tovra.1
  ${CMAKE_SOURCE_DIR}/man/tovra-inspect.1)
find_program(TOVRA_GZIP gzip)
if(TOVRA_GZIP)
  set(TOVRA_MAN_OUTPUTS)
  foreach(page ${TOVRA_MAN_PAGES})
    get_filename_component(name ${page} NAME)
    set(plain ${CMAKE_BINARY_DIR}/man/${name})
    # -n: no name or time stamp inside, so that the same page always gives
    # the same bytes.
    add_custom_command(
      OUTPUT ${plain}.gz
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
      COMMAND ${CMAKE_COMMAND} -E copy ${page} ${plain}
      COMMAND ${TOVRA_GZIP} -9 -n -f ${plain}
      DEPENDS ${page}
      COMMENT "Compressing the manual page ${name}"
      VERBATIM)
    list(APPEND TOVRA_MAN_OUTPUTS ${plain}.gz)
  endforeach()
  add_custom_target(tovra_man_pages ALL DEPENDS ${TOVRA_MAN_OUTPUTS})
  install(FILES ${TOVRA_MAN_OUTPUTS} DESTINATION share/man/man1)
else()
  install(FILES ${TOVRA_MAN_PAGES} DESTINATION share/man/man1)
endif()

install(FILES
  ${CMAKE_SOURCE_DIR}/share/tovra.cfg
  ${CMAKE_SOURCE_DIR}/share/README.md
  ${CMAKE_SOURCE_DIR}/share/copyright
  ${CMAKE_SOURCE_DIR}/docs/formats.md
  DESTINATION share/doc/tovra)
install(PROGRAMS ${CMAKE_SOURCE_DIR}/share/ul-test.sh DESTINATION share/doc/tovra/examples)

# The Debian package.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tovra)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "TOVRA developers")
set(CPACK_PACKAGE_CONTACT "TOVRA developers <sysop@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "door that puts a caller's HS/Link uploads in place on a TAG BBS")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "TOVRA developers <sysop@localhost>")
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The long description; CPack puts the summary before it and writes each
# line with its leading blank, an empty line as " .".
set(CPACK_PACKAGE_DESCRIPTION
  "TOVRA runs right after a caller has uploaded files with HS/Link. It moves
every file received intact into the BBS upload directory, adds its record
to the upload directory data file, writes the sysop log, credits the
caller's user record, and asks the caller for a description of each file.

tovra-inspect shows the records of the BBS user list and upload directory
data file, as a table or as JSON, and checks a node before its callers meet
what is wrong: the files the door would stop on, its configuration, its
upload tester, files that no record names, records whose file is gone, a
journal of a stopped run, the files held for their uploaders; it never
writes to them. tovra --admit puts a held file in place once the sysop has
seen to it.")
# The libraries the programs need: found by dpkg-shlibdeps where it is
# installed (it then also finds every library a later build links), else
# named here.
find_program(TOVRA_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(TOVRA_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libgcc-s1, libstdc++6, libtelnet2, libarchive13, libssl3")
endif()

include(CPack)
