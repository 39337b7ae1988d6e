# The Debian packages, one per install component (cmake/install.cmake):
#   cmake --build --preset release --target package
# gives tonvert, libtonvert-dev and, when the module is built, python3-tonvert.

set(TONVERT_MAINTAINER "tonvert developers <tonvert@example.org>")
set(TONVERT_PACKAGES program dev)
if(TARGET tonvert_python)
  list(APPEND TONVERT_PACKAGES python)
endif()

# Every package carries the copyright in Debian's machine-readable form (the
# licence of LICENSE) and the Debian changelog, gzipped without a time stamp.
file(READ LICENSE licence)
string(REGEX REPLACE "^MIT License\n+" "" licence "${licence}")
string(REGEX REPLACE "\n+$" "" licence "${licence}")
string(REGEX MATCH "Copyright \\(c\\) ([^\n]*)" _ "${licence}")
set(holder "${CMAKE_MATCH_1}")
string(REGEX REPLACE "^Copyright \\(c\\) [^\n]*\n+" "" licence "${licence}")
string(REPLACE "\n\n" "\n.\n" licence "${licence}")
string(REPLACE "\n" "\n " licence "${licence}")
file(WRITE ${PROJECT_BINARY_DIR}/debian/copyright
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: tonvert
Upstream-Contact: ${TONVERT_MAINTAINER}

Files: *
Copyright: ${holder}
License: Expat
 ${licence}
")
add_custom_command(OUTPUT debian/changelog.Debian.gz
  COMMAND ${TONVERT_GZIP} -9nc ${PROJECT_SOURCE_DIR}/packaging/changelog > debian/changelog.Debian.gz
  DEPENDS packaging/changelog)
add_custom_target(tonvert_debian_changelog ALL DEPENDS debian/changelog.Debian.gz)

set(CPACK_DEBIAN_PROGRAM_PACKAGE_NAME tonvert)
set(CPACK_DEBIAN_DEV_PACKAGE_NAME libtonvert-dev)
set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-tonvert)
foreach(component IN LISTS TONVERT_PACKAGES)
  string(TOUPPER ${component} COMPONENT)
  # Only in the packages: a plain install has README.md and LICENSE.
  install(FILES ${PROJECT_BINARY_DIR}/debian/copyright ${PROJECT_BINARY_DIR}/debian/changelog.Debian.gz
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${CPACK_DEBIAN_${COMPONENT}_PACKAGE_NAME}
    COMPONENT ${component} EXCLUDE_FROM_ALL)
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL ${TONVERT_PACKAGES})
# The install then runs with the prefix /usr, which tonvert.pc and the
# Python module's folder are made from.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_VENDOR "the tonvert developers")
set(CPACK_PACKAGE_CONTACT "${TONVERT_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TONVERT_MAINTAINER}")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)

# Each description's first line is its package's synopsis: CPack puts the
# summary before them only when it is not CPack's own default.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_NAME} built using CMake")
set(CPACK_DEBIAN_PROGRAM_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PROGRAM_DESCRIPTION "RSEQ sequence files to Standard MIDI Files
tonvert turns RSEQ sequence files into format-1 Standard MIDI Files,
a song.mid beside each song.rseq, with a detailed log of the conversion.")

set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_DESCRIPTION "RSEQ to Standard MIDI File conversion library (development)
The static library behind tonvert with its C++20 header tonvert/tonvert.h:
tonvert::convert() turns the bytes of an RSEQ sequence file into a
format-1 Standard MIDI File in memory, with the messages the program
prints and logs. Comes with a CMake package (find_package(tonvert),
tonvert::tonvert) and a pkg-config file (tonvert).")

set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
set(CPACK_DEBIAN_PYTHON_DESCRIPTION "RSEQ to Standard MIDI File conversion for Python 3
The module tonvert converts RSEQ sequence files held in memory into
format-1 Standard MIDI Files: tonvert.convert(data) returns the MIDI
bytes, ready for mido or any other MIDI library, and the messages of the
conversion.")
set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS
  "python3 (>= ${TONVERT_PYTHON_MINOR}~), python3 (<< ${TONVERT_PYTHON_NEXT_MINOR})")

# The Depends lines come from the libraries the binaries link.
find_program(TONVERT_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(TONVERT_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  message(WARNING "dpkg-shlibdeps (package dpkg-dev) not found: the packages will declare no dependencies on libraries")
endif()
include(CPack)
