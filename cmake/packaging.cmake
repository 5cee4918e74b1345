# The packages, made by CPack from the install rules of two trees (scripts/package.sh):
#   host tree   qsetup_VERSION_amd64.deb: qarc, its manual page and bash completion, the
#               stub setup.exe where an installed qarc looks for it, README, CHANGELOG,
#               docs/, changelog and copyright under share/doc/qsetup
#   win32 tree  qsetup-VERSION-win32.zip: qarc.exe, setup.exe, README.txt, qarc.txt (the
#               manual page as text, noting that this qarc has no media command),
#               CHANGELOG.txt and docs/*.txt, all text with Windows line ends
# The README's links to docs/ and the documents' links to each other lead to the packaged
# copies (packaging/text_file.cmake).
# The version is the project's (project(... VERSION ...)), the one qarc --version shows.
# The host build does not make setup.exe, the win32 build's is taken:
# QSETUP_PACKAGE_SETUP_EXE names it. `cmake --install` builds nothing, so a package needs
# only the programs it holds to be built, not the tests.
include_guard(GLOBAL)

# The documents both packages ship: README.md, CHANGELOG.md and docs/*.md.
file(GLOB qsetup_docs RELATIVE ${PROJECT_SOURCE_DIR} CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/*.md)
set(qsetup_documents README.md CHANGELOG.md ${qsetup_docs})

# Installs the text file SOURCE (of the source tree) as DESTINATION (below the prefix)
# through packaging/text_file.cmake; further arguments are its -D settings.
function(qsetup_install_text source destination)
  set(settings "")
  foreach(setting IN LISTS ARGN)
    string(APPEND settings " \"-D${setting}\"")
  endforeach()
  install(CODE "
    execute_process(COMMAND \"${CMAKE_COMMAND}\" \"-DSOURCE=${source}\" \"-DROOT=${PROJECT_SOURCE_DIR}\"
                            \"-DOUTPUT=\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${destination}\"${settings}
                            -P \"${PROJECT_SOURCE_DIR}/packaging/text_file.cmake\"
                    RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR \"cannot install ${destination}\")
    endif()")
endfunction()

set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
set(CPACK_PACKAGE_NAME qsetup)
set(CPACK_PACKAGE_VENDOR "qsetup developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "setup bootstrapper for 32-bit Windows and its archive tool")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
set(CPACK_SOURCE_GENERATOR "")

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME qsetup-${PROJECT_VERSION}-win32)
  # The manual page as plain text (no overstriking, no hyphenation), made when it is
  # installed: the zip then needs only the two programs built, which the Wine tests build
  # first. NOMEDIA=1 adds the note that this qarc has no media command.
  install(CODE "
    execute_process(COMMAND groff -t -man -Tascii -P-cbou -rHY=0 -rNOMEDIA=1 ${PROJECT_SOURCE_DIR}/tools/qarc/qarc.1
                    OUTPUT_FILE \$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/qarc.lf RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR \"groff cannot set the manual page as text (package groff-base)\")
    endif()")
  install(CODE "
    execute_process(COMMAND \"${CMAKE_COMMAND}\" -DSOURCE=\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/qarc.lf
                            -DOUTPUT=\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/qarc.txt -DLINKS=OFF -DCRLF=ON
                            -P \"${PROJECT_SOURCE_DIR}/packaging/text_file.cmake\" RESULT_VARIABLE failed)
    file(REMOVE \$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/qarc.lf)
    if(failed)
      message(FATAL_ERROR \"cannot install qarc.txt\")
    endif()")
  foreach(document IN LISTS qsetup_documents)
    string(REGEX REPLACE "\\.md$" ".txt" packaged "${document}")
    qsetup_install_text(${PROJECT_SOURCE_DIR}/${document} ${packaged} SUFFIX=.txt CRLF=ON)
  endforeach()
else()
  set(CPACK_GENERATOR DEB)
  set(QSETUP_PACKAGE_SETUP_EXE "" CACHE FILEPATH
      "setup.exe of the win32 tree (as installed, stripped), installed as share/qsetup/setup.exe")
  set(QSETUP_MAINTAINER "qsetup developers <qsetup@example.org>" CACHE STRING
      "The Debian package's maintainer field")
  if(QSETUP_PACKAGE_SETUP_EXE)
    install(FILES ${QSETUP_PACKAGE_SETUP_EXE} DESTINATION share/qsetup)
  endif()
  # Debian's place for what a package says about itself: the README, the changelog (of a
  # native package, compressed, in Debian's form) and the copyright file.
  string(TIMESTAMP changelog_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.in ${CMAKE_BINARY_DIR}/packaging/changelog @ONLY)
  set(changelog_gz ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
  add_custom_command(
    OUTPUT ${changelog_gz}
    COMMAND sh -c "gzip -9n -c \"$0\" > \"$1\"" ${CMAKE_BINARY_DIR}/packaging/changelog ${changelog_gz}
    DEPENDS ${CMAKE_BINARY_DIR}/packaging/changelog
    COMMENT "The Debian changelog"
    VERBATIM)
  add_custom_target(qsetup_changelog ALL DEPENDS ${changelog_gz})
  install(FILES ${changelog_gz} ${PROJECT_SOURCE_DIR}/packaging/copyright DESTINATION share/doc/qsetup)
  foreach(document IN LISTS qsetup_documents)
    qsetup_install_text(${PROJECT_SOURCE_DIR}/${document} share/doc/qsetup/${document})
  endforeach()

  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # qsetup_VERSION_amd64.deb
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${QSETUP_MAINTAINER})
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "")
  # The dependencies are read from the binary (libarchive, libpng, libcrypto, the C++
  # run-time) by dpkg-shlibdeps; osslsigncode only for signing discs.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS osslsigncode)
  # The synopsis is CPACK_PACKAGE_DESCRIPTION_SUMMARY; this is the text under it.
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
      "qarc lists, tests, extracts and creates the solid, multi-volume archives that\n"
      "setup.exe installs from, and makes installation media with qarc media: the\n"
      "stub setup.exe, branded with the publisher's logos, text and icon and signed\n"
      "with Authenticode, the archive in the order setup.exe reads it, and an ISO 9660\n"
      "image, all read back before they are put in place. setup.exe, the 32-bit\n"
      "Windows bootstrapper, is installed as /usr/share/qsetup/setup.exe.")
  string(REPLACE ";" "" CPACK_DEBIAN_PACKAGE_DESCRIPTION "${CPACK_DEBIAN_PACKAGE_DESCRIPTION}")
  # A package without setup.exe would give a qarc whose media cannot work without --stub.
  configure_file(${PROJECT_SOURCE_DIR}/packaging/cpack_options.cmake.in
                 ${CMAKE_BINARY_DIR}/packaging/cpack_options.cmake @ONLY)
  set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_BINARY_DIR}/packaging/cpack_options.cmake)
endif()

include(CPack)
