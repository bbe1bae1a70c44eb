# Debian packages of the shell, made with CPack. A package holds the program as /usr/bin/<name>, a
# desktop entry and the edition's icon; its name, version and description come from the edition.
include_guard(GLOBAL)

# vara_edition_package_info(EDITION file.json)
# Sets VARA_PKG_NAME, VARA_PKG_VERSION, VARA_PKG_PRODUCT, VARA_PKG_IDENTIFIER, VARA_PKG_PUBLISHER,
# VARA_PKG_SUMMARY and VARA_PKG_ICON (absolute path of the edition's PNG icon) in the caller's scope.
function(vara_edition_package_info)
    cmake_parse_arguments(P "" "EDITION" "" ${ARGN})
    file(READ ${P_EDITION} json)
    string(JSON name GET "${json}" bundle packageName)
    string(JSON version GET "${json}" version)
    string(JSON product GET "${json}" productName)
    string(JSON identifier GET "${json}" identifier)
    string(JSON publisher GET "${json}" bundle publisher)
    string(JSON summary GET "${json}" bundle shortDescription)
    string(JSON icon_count LENGTH "${json}" bundle icon)
    set(icon "")
    math(EXPR last "${icon_count} - 1")
    foreach(i RANGE ${last})
        string(JSON candidate GET "${json}" bundle icon ${i})
        if(candidate MATCHES "\\.png$" AND icon STREQUAL "")
            set(icon ${PROJECT_SOURCE_DIR}/${candidate})
        endif()
    endforeach()
    foreach(var name version product identifier publisher summary icon)
        string(TOUPPER ${var} upper)
        set(VARA_PKG_${upper} "${${var}}" PARENT_SCOPE)
    endforeach()
endfunction()

# vara_debian_install(TARGET exe PROGRAM name EDITION file.json COMPONENT c [EXCLUDE_FROM_ALL])
# Install rules for one package's contents, all in component `c`.
function(vara_debian_install)
    cmake_parse_arguments(P "EXCLUDE_FROM_ALL" "TARGET;PROGRAM;EDITION;COMPONENT" "" ${ARGN})
    vara_edition_package_info(EDITION ${P_EDITION})
    set(exclude "")
    if(P_EXCLUDE_FROM_ALL)
        set(exclude EXCLUDE_FROM_ALL)
    endif()

    set(VARA_DESKTOP_NAME "${VARA_PKG_PRODUCT}")
    set(VARA_DESKTOP_COMMENT "${VARA_PKG_SUMMARY}")
    set(VARA_DESKTOP_EXEC "${P_PROGRAM}")
    set(VARA_DESKTOP_ICON "${VARA_PKG_IDENTIFIER}")
    set(desktop ${CMAKE_BINARY_DIR}/packaging/${P_COMPONENT}/${VARA_PKG_IDENTIFIER}.desktop)
    configure_file(${PROJECT_SOURCE_DIR}/packaging/shell.desktop.in ${desktop} @ONLY)

    install(PROGRAMS $<TARGET_FILE:${P_TARGET}> DESTINATION bin RENAME ${P_PROGRAM}
            COMPONENT ${P_COMPONENT} ${exclude})
    install(FILES ${desktop} DESTINATION share/applications COMPONENT ${P_COMPONENT} ${exclude})
    if(VARA_PKG_ICON)
        install(FILES ${VARA_PKG_ICON} DESTINATION share/icons/hicolor/512x512/apps
                RENAME ${VARA_PKG_IDENTIFIER}.png COMPONENT ${P_COMPONENT} ${exclude})
    endif()
endfunction()

# The CPack settings of a package of the edition, as CMake code of `set()` calls.
function(vara_debian_cpack_settings out edition)
    vara_edition_package_info(EDITION ${edition})
    string(CONCAT code
        "set(CPACK_GENERATOR \"DEB\")\n"
        "set(CPACK_PACKAGE_NAME \"${VARA_PKG_NAME}\")\n"
        "set(CPACK_PACKAGE_VERSION \"${VARA_PKG_VERSION}\")\n"
        "set(CPACK_PACKAGE_VENDOR \"${VARA_PKG_PUBLISHER}\")\n"
        "set(CPACK_PACKAGE_DESCRIPTION_SUMMARY \"${VARA_PKG_SUMMARY}\")\n"
        "set(CPACK_PACKAGE_DESCRIPTION \"${VARA_PKG_SUMMARY}\")\n"
        "set(CPACK_DEBIAN_PACKAGE_DESCRIPTION \"${VARA_PKG_SUMMARY}\")\n"
        "set(CPACK_PACKAGING_INSTALL_PREFIX \"/usr\")\n"
        "set(CPACK_STRIP_FILES ON)\n"
        "set(CPACK_DEBIAN_FILE_NAME \"DEB-DEFAULT\")\n"
        "set(CPACK_DEBIAN_PACKAGE_MAINTAINER \"${VARA_PKG_PUBLISHER}\")\n"
        "set(CPACK_DEBIAN_PACKAGE_SECTION \"net\")\n"
        "set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)\n"
        # A user who is not root installs updates through pkexec.
        "set(CPACK_DEBIAN_PACKAGE_RECOMMENDS \"pkexec\")\n")
    set(${out} "${code}" PARENT_SCOPE)
endfunction()

# vara_debian_package_config(CONFIG file EDITION file.json COMPONENT c DIRECTORY dir [FILE_NAME name.deb])
# Writes a CPack configuration that packages only component `c` into `dir`:
# `cpack --config file` then makes the package.
function(vara_debian_package_config)
    cmake_parse_arguments(P "" "CONFIG;EDITION;COMPONENT;DIRECTORY;FILE_NAME" "" ${ARGN})
    vara_debian_cpack_settings(code ${P_EDITION})
    vara_edition_package_info(EDITION ${P_EDITION})
    if(P_FILE_NAME)
        string(APPEND code "set(CPACK_DEBIAN_FILE_NAME \"${P_FILE_NAME}\")\n")
    endif()
    string(APPEND code
        "set(CPACK_INSTALL_CMAKE_PROJECTS \"${CMAKE_BINARY_DIR};${PROJECT_NAME};${P_COMPONENT};/\")\n"
        "set(CPACK_PACKAGE_DIRECTORY \"${P_DIRECTORY}\")\n"
        "set(CPACK_PACKAGE_FILE_NAME \"${VARA_PKG_NAME}-${VARA_PKG_VERSION}\")\n"
        "set(CPACK_CMAKE_GENERATOR \"${CMAKE_GENERATOR}\")\n")
    file(WRITE ${P_CONFIG} "${code}")
endfunction()
