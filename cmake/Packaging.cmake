# What `cmake --install` puts where, and the Debian package that `cpack -G DEB`
# builds from the same install tree.
#
#   bin/kob                                 (src/CMakeLists.txt)
#   share/man/man1/kob.1                    the manual page
#   share/doc/kob/README.md
#   share/doc/kob/examples/                 sender/ and receiver/ instance
#                                           directories, KOB.CFG.linux,
#                                           roundtrip.sh, cron/, systemd/
include(GNUInstallDirs)

install(FILES ${PROJECT_SOURCE_DIR}/doc/kob.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
# USE_SOURCE_PERMISSIONS keeps roundtrip.sh executable. The instance
# subdirectories (in/, lists/, log/, out/) are installed empty; their .keep
# files only keep them in git.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples
        USE_SOURCE_PERMISSIONS PATTERN .keep EXCLUDE)

set(CPACK_PACKAGE_NAME kob)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "KOB")
set(CPACK_PACKAGE_CONTACT "KOB maintainers <kob-maintainers@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "keeps BBS file lists in step by sending binary diffs")
set(CPACK_PACKAGE_DESCRIPTION "\
KOB keeps copies of BBS file lists (FILES.BBS-style text files) in step
between systems. On the sending system `kob MAKE` writes one binary diff of
the own list and packs it with an external archiver; on a receiving system
`kob` applies the incoming diffs to its copies of the lists. The archivers
(zip, arj, arc, lha) are recommended, not required.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_PACKAGE_NAME kob)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# kob runs without any archiver (PACKER unset, diffs travel unpacked), so the
# archivers are recommendations; unrar-free is left to the operator.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "zip, unzip, arj, arc, lhasa")
find_program(KOB_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(KOB_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6")
endif()

include(CPack)
