# The shell's Debian package: `cpack -G DEB` in the build folder makes it from the configured
# edition (package name, version and description from its record); the target lint-package makes it
# and checks it as the test debian_package_lint does.
include(${PROJECT_SOURCE_DIR}/packaging/debian.cmake)

vara_debian_install(TARGET ${VARA_EXECUTABLE} PROGRAM ${VARA_EXECUTABLE} EDITION ${VARA_EDITION_FILE}
                    COMPONENT shell)
vara_debian_cpack_settings(vara_package_settings ${VARA_EDITION_FILE})
cmake_language(EVAL CODE "${vara_package_settings}")
set(CPACK_COMPONENTS_ALL shell)
include(CPack)

vara_debian_package_config(CONFIG ${CMAKE_BINARY_DIR}/packaging/cpack-lint.cmake EDITION ${VARA_EDITION_FILE}
                           COMPONENT shell DIRECTORY ${CMAKE_BINARY_DIR}/packaging/lint)
add_custom_target(lint-package
    COMMAND sh ${PROJECT_SOURCE_DIR}/tests/integration/packaging/lint_packages.sh ${CMAKE_CPACK_COMMAND}
            ${CMAKE_BINARY_DIR}/packaging/cpack-lint.cmake
    DEPENDS ${VARA_EXECUTABLE}
    COMMENT "Packaging the ${VARA_EDITION} edition and checking the package"
    VERBATIM)
