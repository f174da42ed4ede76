# What `cmake --install` puts where, and the Debian package that `cpack -G DEB`
# builds from the same install tree.
#
#   bin/kob                                 (src/CMakeLists.txt)
#   share/man/man1/kob.1.gz                 the manual page
#   share/doc/kob/README.md
#   share/doc/kob/copyright                 machine-readable (DEP-5)
#   share/doc/kob/changelog.Debian.gz
#   share/doc/kob/examples/                 sender/ and receiver/ instance
#                                           directories, KOB.CFG.linux,
#                                           roundtrip.sh, cron/, systemd/,
#                                           logrotate/
#   share/lintian/overrides/kob             only for a prefix of /usr (the
#                                           package)
include(GNUInstallDirs)
set(kob_packaging_dir ${PROJECT_SOURCE_DIR}/packaging)
set(kob_package_maintainer "KOB maintainers <kob-maintainers@example.org>")

# The package revision, the part after the hyphen of 1.73-<revision>: the
# number of commits up to the one built, so that a package built from a later
# commit installs over an earlier one (a package of the same version would
# not be installed again). KOB_PACKAGE_REVISION=<n> on the command line sets
# it by hand, e.g. for a tree without git.
find_package(Git QUIET)
set(kob_package_commit "(no git)")
string(TIMESTAMP kob_package_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
if(GIT_FOUND)
  execute_process(COMMAND ${GIT_EXECUTABLE} log -1 --format=%h%n%cD
                  WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                  OUTPUT_VARIABLE kob_git_head OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE kob_git_status ERROR_QUIET)
  if(kob_git_status EQUAL 0)
    string(REPLACE "\n" ";" kob_git_head "${kob_git_head}")
    list(GET kob_git_head 0 kob_package_commit)
    list(GET kob_git_head 1 kob_package_date)
    execute_process(COMMAND ${GIT_EXECUTABLE} rev-list --count HEAD
                    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                    OUTPUT_VARIABLE kob_git_count OUTPUT_STRIP_TRAILING_WHITESPACE)
    # Configure again when HEAD moves (a commit, a checkout), so that the
    # revision follows it without a fresh build directory.
    foreach(kob_git_file HEAD logs/HEAD)
      execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --path-format=absolute --git-path ${kob_git_file}
                      WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                      OUTPUT_VARIABLE kob_git_path OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
      if(EXISTS "${kob_git_path}")
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${kob_git_path}")
      endif()
    endforeach()
  endif()
endif()
if(NOT DEFINED KOB_PACKAGE_REVISION)
  if(kob_git_count MATCHES "^[0-9]+$")
    set(KOB_PACKAGE_REVISION ${kob_git_count})
  else()
    set(KOB_PACKAGE_REVISION 1)
  endif()
endif()
set(KOB_PACKAGE_VERSION ${PROJECT_VERSION}-${KOB_PACKAGE_REVISION})
message(STATUS "Debian package version ${KOB_PACKAGE_VERSION} (commit ${kob_package_commit})")

# The changelog of this build and the manual page, compressed as Debian
# policy wants (gzip -9n).
set(KOB_PACKAGE_COMMIT ${kob_package_commit})
set(KOB_PACKAGE_DATE ${kob_package_date})
set(KOB_PACKAGE_MAINTAINER ${kob_package_maintainer})
configure_file(${kob_packaging_dir}/changelog.Debian.in ${PROJECT_BINARY_DIR}/packaging/changelog.Debian @ONLY)
set(kob_compressed)
foreach(kob_doc "${PROJECT_SOURCE_DIR}/doc/kob.1" "${PROJECT_BINARY_DIR}/packaging/changelog.Debian")
  get_filename_component(kob_doc_name ${kob_doc} NAME)
  set(kob_gz ${PROJECT_BINARY_DIR}/packaging/${kob_doc_name}.gz)
  add_custom_command(OUTPUT ${kob_gz}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${kob_doc} -DOUTPUT=${kob_gz} -P ${PROJECT_SOURCE_DIR}/cmake/Gzip.cmake
    DEPENDS ${kob_doc} ${PROJECT_SOURCE_DIR}/cmake/Gzip.cmake
    COMMENT "Compressing ${kob_doc_name}")
  list(APPEND kob_compressed ${kob_gz})
endforeach()
add_custom_target(kob_compressed_docs ALL DEPENDS ${kob_compressed})

install(FILES ${PROJECT_BINARY_DIR}/packaging/kob.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${kob_packaging_dir}/copyright
              ${PROJECT_BINARY_DIR}/packaging/changelog.Debian.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
# USE_SOURCE_PERMISSIONS keeps roundtrip.sh executable. Each instance
# subdirectory (in/, lists/, log/, out/) holds a README that says what it is
# for, so that none is empty.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples
        USE_SOURCE_PERMISSIONS)
# Lintian reads its overrides only from /usr/share/lintian/overrides; under
# any other prefix the file would be clutter.
install(CODE "
  if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\")
    file(INSTALL \"${kob_packaging_dir}/lintian-overrides\"
         DESTINATION \"\${CMAKE_INSTALL_PREFIX}/share/lintian/overrides\"
         RENAME kob PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  endif()")
# A stripped kob also loses the compiler's .comment and .note sections, as
# dh_strip does for a Debian package. bin/kob is installed before this
# (install rules run in the order of the CMakeLists).
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
                            \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/kob\"
                    COMMAND_ERROR_IS_FATAL ANY)
  endif()")

set(CPACK_PACKAGE_NAME kob)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "KOB")
set(CPACK_PACKAGE_CONTACT "${kob_package_maintainer}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "keeps BBS file lists in step by sending binary diffs")
set(CPACK_PACKAGE_DESCRIPTION "\
KOB keeps copies of BBS file lists (FILES.BBS-style text files) in step
between systems. On the sending system, kob MAKE writes one binary diff of
the own list and packs it with an external archiver; on a receiving system,
kob applies the incoming diffs to its copies of the lists. The archivers
(zip, arj, arc, lha, unrar-free) are recommended, not required.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_PACKAGE_NAME kob)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${KOB_PACKAGE_REVISION})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${kob_package_maintainer}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# kob runs without any archiver (PACKER unset, diffs travel unpacked), so the
# archivers are recommendations: every program that the example
# configurations name, so that `kob --check` finds them all once apt has
# installed the package (unrar-free unpacks RAR; Debian has no free RAR
# packer).
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "zip, unzip, arj, arc, lhasa, unrar-free")
# minisign checks a signed diff by hand (README, "Signing your diffs").
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "minisign")
# kob links libsodium (src/sign/) as a shared library: libsodium23.
find_program(KOB_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(KOB_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libsodium23, libstdc++6")
endif()

include(CPack)
