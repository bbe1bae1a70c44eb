# The shell's Debian package: `cpack -G DEB` in the build folder makes it from the configured
# edition (package name, version and description from its record).
include(${PROJECT_SOURCE_DIR}/packaging/debian.cmake)

set(vara_package_edition ${VARA_EDITION_FILE})
vara_debian_install(TARGET ${VARA_EXECUTABLE} PROGRAM ${VARA_EXECUTABLE} EDITION ${vara_package_edition}
                    COMPONENT shell)
vara_debian_cpack_settings(vara_package_settings ${vara_package_edition})
cmake_language(EVAL CODE "${vara_package_settings}")
set(CPACK_COMPONENTS_ALL shell)
include(CPack)
