# What `cmake --install` puts where, in three components that are also the
# three Debian packages (cmake/package.cmake):
#   program  bin/tonvert, its manual page, its bash completion, the README
#   dev      the library, its header, the CMake package and tonvert.pc
#   python   the module tonvert (python/CMakeLists.txt)

find_program(TONVERT_GZIP gzip REQUIRED)

# The manual page gzipped, without a time stamp, as Debian wants it.
add_custom_command(OUTPUT tonvert.1.gz
  COMMAND ${TONVERT_GZIP} -9nc ${PROJECT_SOURCE_DIR}/doc/tonvert.1 > tonvert.1.gz
  DEPENDS doc/tonvert.1)
add_custom_target(tonvert_manual ALL DEPENDS tonvert.1.gz)

install(TARGETS tonvert RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT program)
install(FILES ${PROJECT_BINARY_DIR}/tonvert.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
  COMPONENT program)
install(FILES packaging/tonvert.bash-completion RENAME tonvert
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions COMPONENT program)
install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT program)
# Not in the package, whose copyright file holds the licence.
install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT licence)

# The library for other programs.
install(TARGETS tonvert_core EXPORT tonvertTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev)
install(FILES include/tonvert/tonvert.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/tonvert
  COMPONENT dev)

include(CMakePackageConfigHelpers)
set(TONVERT_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/tonvert)
install(EXPORT tonvertTargets NAMESPACE tonvert:: DESTINATION ${TONVERT_CMAKE_DIR}
  COMPONENT dev)
configure_package_config_file(cmake/tonvertConfig.cmake.in tonvertConfig.cmake
  INSTALL_DESTINATION ${TONVERT_CMAKE_DIR})
write_basic_package_version_file(tonvertConfigVersion.cmake COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/tonvertConfig.cmake
  ${PROJECT_BINARY_DIR}/tonvertConfigVersion.cmake DESTINATION ${TONVERT_CMAKE_DIR}
  COMPONENT dev)

# tonvert.pc names the prefix it is installed under, which is known only at
# install time (`cmake --install --prefix`, or /usr in a package): a prefix
# relative to the file would give -I/usr/include for /usr, which breaks the
# compiler's own headers. Under the prefix /usr it goes into the folder of the
# architecture, where a cross pkg-config looks, as GNUInstallDirs does for the
# library itself. Each install makes its own copy, so that installs from one
# build may run at once.
install(CODE "
  set(libdir \"${CMAKE_INSTALL_LIBDIR}\")
  set(includedir \"${CMAKE_INSTALL_INCLUDEDIR}\")
  set(version \"${PROJECT_VERSION}\")
  if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\" AND NOT \"${CMAKE_LIBRARY_ARCHITECTURE}\" STREQUAL \"\")
    set(pc_dir lib/${CMAKE_LIBRARY_ARCHITECTURE}/pkgconfig)
  else()
    set(pc_dir \"\${libdir}/pkgconfig\")
  endif()
  string(MD5 install_key \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")
  set(pc \"${PROJECT_BINARY_DIR}/pkgconfig/\${install_key}/tonvert.pc\")
  configure_file(\"${PROJECT_SOURCE_DIR}/cmake/tonvert.pc.in\" \"\${pc}\" @ONLY)
  file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/\${pc_dir}\" TYPE FILE FILES \"\${pc}\")"
  COMPONENT dev)

# A stripped install (cmake --install --strip, the packages) also drops the
# sections that only name the compiler, and the library's debug information,
# which CMake's strip leaves in an archive (a build with -g made it 6.5 MB), as
# Debian's own packages do.
function(tonvert_strip_sections component file)
  install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
      execute_process(COMMAND ${CMAKE_OBJCOPY} --strip-debug
        --remove-section=.comment --remove-section=.note
        \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${file}\" COMMAND_ERROR_IS_FATAL ANY)
    endif()" COMPONENT ${component})
endfunction()
tonvert_strip_sections(program ${CMAKE_INSTALL_BINDIR}/tonvert)
tonvert_strip_sections(dev ${CMAKE_INSTALL_LIBDIR}/libtonvert.a)
