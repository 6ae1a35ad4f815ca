# What `cmake --install` places, relative to any prefix:
#   bin/quillfern-host                      the host program (finds its libraries in ../lib)
#   lib/libaudio_engine.so.MAJOR...         the engine, and beside it every add-on it opens at first use
#   lib/libquillfern.so.MAJOR...            the host framework library that modules link
#   lib/quillfern/modules/GUID.so           the channel module (finds the libraries two folders up)
#   include/audio_engine/, include/quillfern/   the engine's and the host framework's public headers
#   lib/pkgconfig/audio_engine.pc, lib/cmake/AudioEngine/   how other builds find the engine
#   share/man/man1/quillfern-host.1.gz, share/doc/PACKAGE/
# and the packages CPack makes of it: a Debian package and a tar archive.
include(CMakePackageConfigHelpers)

set(PACKAGE_NAME quillfern-bass-channel)
set(PACKAGE_CONTACT "BASS channel module maintainers <maintainers@users.noreply.c-seed-2a622e61.example>")
set(ENGINE_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/AudioEngine)

install(TARGETS quillfern-host RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS audio_engine EXPORT AudioEngineTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} NAMELINK_COMPONENT Unspecified)
install(TARGETS audio_library_headers EXPORT AudioEngineTargets)
install(TARGETS quillfern LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(TARGETS bass_channel_module LIBRARY DESTINATION ${MODULE_INSTALL_DIR})
# Every add-on that engine_addon() declared, whoever added it: the engine opens them from its own folder.
get_property(engine_addons GLOBAL PROPERTY ENGINE_ADDONS)
install(TARGETS ${engine_addons} LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})

file(GLOB ENGINE_PUBLIC_HEADERS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/engine/include/*.h)
file(GLOB HOST_PUBLIC_HEADERS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/host/include/*.h)
install(FILES ${ENGINE_PUBLIC_HEADERS} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/audio_engine)
install(FILES ${HOST_PUBLIC_HEADERS} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/quillfern)

# pkg-config: the prefix is taken from where the file lies, so an installation can move.
file(RELATIVE_PATH PKGCONFIG_TO_PREFIX /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
configure_file(${CMAKE_SOURCE_DIR}/packaging/audio_engine.pc.in ${CMAKE_BINARY_DIR}/packaging/audio_engine.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/packaging/audio_engine.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# CMake: find_package(AudioEngine) gives AudioEngine::audio_engine.
install(EXPORT AudioEngineTargets NAMESPACE AudioEngine:: DESTINATION ${ENGINE_CMAKE_DIR})
configure_package_config_file(${CMAKE_SOURCE_DIR}/packaging/AudioEngineConfig.cmake.in
                              ${CMAKE_BINARY_DIR}/packaging/AudioEngineConfig.cmake
                              INSTALL_DESTINATION ${ENGINE_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/packaging/AudioEngineConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/packaging/AudioEngineConfig.cmake
              ${CMAKE_BINARY_DIR}/packaging/AudioEngineConfigVersion.cmake
        DESTINATION ${ENGINE_CMAKE_DIR})

# The manual page (written beside the program) and the package's documents, compressed as Debian keeps
# them. `gzip -n` leaves out the time, so that two builds give the same bytes.
find_program(GZIP gzip REQUIRED)
set(MANUAL_PAGE ${CMAKE_SOURCE_DIR}/host/program/quillfern-host.1)
set(DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/${PACKAGE_NAME})
string(TIMESTAMP CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(${CMAKE_SOURCE_DIR}/packaging/changelog.in ${CMAKE_BINARY_DIR}/packaging/changelog @ONLY)
set(compressed ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
set(compress_commands
    COMMAND ${GZIP} -9n -c ${CMAKE_BINARY_DIR}/packaging/changelog > ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
set(compress_depends ${CMAKE_BINARY_DIR}/packaging/changelog)
if(EXISTS ${MANUAL_PAGE})
  list(APPEND compressed ${CMAKE_BINARY_DIR}/packaging/quillfern-host.1.gz)
  list(APPEND compress_commands COMMAND ${GZIP} -9n -c ${MANUAL_PAGE} > ${CMAKE_BINARY_DIR}/packaging/quillfern-host.1.gz)
  list(APPEND compress_depends ${MANUAL_PAGE})
  install(FILES ${CMAKE_BINARY_DIR}/packaging/quillfern-host.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()
add_custom_command(OUTPUT ${compressed} ${compress_commands} DEPENDS ${compress_depends}
                   COMMENT "Compressing the manual page and the changelog")
add_custom_target(compressed_documents ALL DEPENDS ${compressed})
install(FILES ${CMAKE_BINARY_DIR}/packaging/changelog.gz ${CMAKE_SOURCE_DIR}/packaging/copyright DESTINATION ${DOC_DIR})

# Packages: `cpack -G DEB` and `cpack -G TGZ` in the build folder.
set(CPACK_PACKAGE_NAME ${PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The BASS channel module's authors")
set(CPACK_PACKAGE_CONTACT ${PACKAGE_CONTACT})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "audio playback channel module, its audio engine and a terminal player")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
       "The channel module supplies the audio playback channel BASS to the hosts of\n"
       "the framework. It plays MP3, Ogg Vorbis, Opus, FLAC, WAV, AIFF, WMA and CD\n"
       "audio through its own audio engine, which implements the audio library's C\n"
       "interface (libaudio_engine, with its C headers, a pkg-config file and a CMake\n"
       "package). quillfern-host is a terminal player that loads the module.")
set(CPACK_PACKAGE_FILE_NAME ${PACKAGE_NAME}_${PROJECT_VERSION}_${CMAKE_SYSTEM_PROCESSOR})
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB TGZ)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The module and the host program need the package's own libraries; dpkg-shlibdeps finds them here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_INSTALL_LIBDIR})
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
# The libraries in /usr/lib are registered with the dynamic linker through its trigger.
file(WRITE ${CMAKE_BINARY_DIR}/packaging/triggers "activate-noawait ldconfig\n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_BINARY_DIR}/packaging/triggers)
# The Debian package installs under /usr; the tar archive stays a tree to unpack anywhere (bin/, lib/,
# share/ under its top folder), which the relative run paths make work wherever it lands.
file(WRITE ${CMAKE_BINARY_DIR}/packaging/cpack_per_generator.cmake
     "if(CPACK_GENERATOR STREQUAL \"DEB\")\n  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)\nendif()\n")
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_BINARY_DIR}/packaging/cpack_per_generator.cmake)
include(CPack)
