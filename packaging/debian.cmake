# Debian packages of the shell, made with CPack. A package holds the program as /usr/bin/<name>
# (stripped), its manual page, its translations, a desktop entry with AppStream metadata, the
# edition's icon in the sizes desktops ask for, a machine-readable copyright file and a changelog;
# its name, version, maintainer and descriptions come from the edition.
include_guard(GLOBAL)
include(${CMAKE_CURRENT_LIST_DIR}/repository.cmake)

# vara_edition_package_info(EDITION file.json)
# The edition's values that vara_edition sets with PACKAGE (cmake/Edition.cmake), VARA_PKG_*, in the
# caller's scope: every field checked, read from the generator's values and not from the JSON.
function(vara_edition_package_info)
    cmake_parse_arguments(P "" "EDITION" "" ${ARGN})
    vara_edition(${P_EDITION} PACKAGE)
    foreach(var PROGRAM PRODUCT NAME VERSION DEB_VERSION IDENTIFIER PUBLISHER SUMMARY MAINTAINER HOMEPAGE COPYRIGHT
                RELEASEDATE LICENSE_NAME LICENSE_TEXT APP_URL FEED_URL URL_SCHEME PARAGRAPHS KEYWORDS
                CATEGORIES ICON ICON_FILES)
        set(VARA_PKG_${var} "${VARA_PKG_${var}}" PARENT_SCOPE)
    endforeach()
endfunction()

# `text` with the characters that XML gives a meaning to written as entities.
function(vara_xml_escape out text)
    string(REPLACE "&" "&amp;" text "${text}")
    string(REPLACE "<" "&lt;" text "${text}")
    string(REPLACE ">" "&gt;" text "${text}")
    string(REPLACE "\"" "&quot;" text "${text}")
    set(${out} "${text}" PARENT_SCOPE)
endfunction()

# vara_wrap_text(out text width prefix): the words of `text` in lines of at most `width` characters,
# each line starting with `prefix`.
function(vara_wrap_text out text width prefix)
    string(REGEX REPLACE "[ \t\n]+" ";" words "${text}")
    set(lines "")
    set(line "")
    foreach(word IN LISTS words)
        if(line STREQUAL "")
            set(candidate "${word}")
        else()
            set(candidate "${line} ${word}")
        endif()
        string(LENGTH "${prefix}${candidate}" length)
        if(length GREATER width AND NOT line STREQUAL "")
            string(APPEND lines "${prefix}${line}\n")
            set(line "${word}")
        else()
            set(line "${candidate}")
        endif()
    endforeach()
    if(NOT line STREQUAL "")
        string(APPEND lines "${prefix}${line}\n")
    endif()
    set(${out} "${lines}" PARENT_SCOPE)
endfunction()

# The date in the form of a Debian changelog, from an ISO date (YYYY-MM-DD), at VARA_RELEASE_TIME
# (HH:MM:SS, UTC; the release command sets it, so that two releases of one day follow each other in
# the changelog) or at noon UTC.
function(vara_changelog_date out iso)
    # Before the date is matched: a match sets CMAKE_MATCH_<n>.
    set(time "12:00:00")
    if(VARA_RELEASE_TIME MATCHES "^[0-2][0-9]:[0-5][0-9]:[0-5][0-9]$")
        set(time "${VARA_RELEASE_TIME}")
    endif()
    string(REGEX MATCH "^([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])$" matched "${iso}")
    if(NOT matched)
        message(FATAL_ERROR "bundle.releaseDate: expected YYYY-MM-DD, got \"${iso}\"")
    endif()
    math(EXPR year "${CMAKE_MATCH_1}")
    math(EXPR month "1${CMAKE_MATCH_2} - 100")
    math(EXPR day "1${CMAKE_MATCH_3} - 100")
    # Day of the week by Sakamoto's method; 0 is Sunday.
    set(offsets 0 3 2 5 0 3 5 1 4 6 2 4)
    math(EXPR index "${month} - 1")
    list(GET offsets ${index} offset)
    if(month LESS 3)
        math(EXPR year "${year} - 1")
    endif()
    math(EXPR weekday "(${year} + ${year} / 4 - ${year} / 100 + ${year} / 400 + ${offset} + ${day}) % 7")
    set(names Sun Mon Tue Wed Thu Fri Sat)
    list(GET names ${weekday} weekday_name)
    set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
    list(GET months ${index} month_name)
    set(${out} "${weekday_name}, ${CMAKE_MATCH_3} ${month_name} ${CMAKE_MATCH_1} ${time} +0000" PARENT_SCOPE)
endfunction()

# Writes `source` compressed as Debian wants it (gzip -9n, no name or time stored) to `target`.
function(vara_gzip source target)
    execute_process(COMMAND gzip -9nc ${source} OUTPUT_FILE ${target} COMMAND_ERROR_IS_FATAL ANY)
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
    set(out ${CMAKE_BINARY_DIR}/packaging/${P_COMPONENT})
    set(templates ${PROJECT_SOURCE_DIR}/packaging)
    set(VARA_PROGRAM ${P_PROGRAM})
    string(TOUPPER ${P_PROGRAM} VARA_PROGRAM_UPPER)

    # Desktop entry: the window's WM_CLASS is the identifier (the GTK backend sets it).
    set(VARA_DESKTOP_NAME "${VARA_PKG_PRODUCT}")
    set(VARA_DESKTOP_COMMENT "${VARA_PKG_SUMMARY}")
    # The desktop starts the program with the link that was clicked, and registers the scheme only
    # through this entry: removing the package unregisters it.
    set(VARA_DESKTOP_EXEC "${P_PROGRAM}")
    set(VARA_DESKTOP_MIME_TYPE_LINE "")
    if(NOT VARA_PKG_URL_SCHEME STREQUAL "")
        set(VARA_DESKTOP_EXEC "${P_PROGRAM} %u")
        set(VARA_DESKTOP_MIME_TYPE_LINE "MimeType=x-scheme-handler/${VARA_PKG_URL_SCHEME};")
    endif()
    set(VARA_DESKTOP_ICON "${VARA_PKG_IDENTIFIER}")
    set(VARA_DESKTOP_WM_CLASS "${VARA_PKG_IDENTIFIER}")
    list(JOIN VARA_PKG_CATEGORIES ";" VARA_DESKTOP_CATEGORIES)
    list(JOIN VARA_PKG_KEYWORDS ";" VARA_DESKTOP_KEYWORDS)
    string(APPEND VARA_DESKTOP_CATEGORIES ";")
    string(APPEND VARA_DESKTOP_KEYWORDS ";")
    configure_file(${templates}/shell.desktop.in ${out}/${VARA_PKG_IDENTIFIER}.desktop @ONLY)

    # AppStream is XML: the edition's texts may hold "&" or "<".
    vara_xml_escape(VARA_METAINFO_NAME "${VARA_PKG_PRODUCT}")
    vara_xml_escape(VARA_METAINFO_SUMMARY "${VARA_PKG_SUMMARY}")
    vara_xml_escape(VARA_METAINFO_DEVELOPER "${VARA_PKG_PUBLISHER}")
    # The earlier releases, taken from the previous release's package by the release command: its
    # changelog follows this release's entry, its AppStream releases follow this one.
    set(VARA_CHANGELOG_HISTORY "")
    set(VARA_METAINFO_HISTORY "")
    if(VARA_RELEASE_HISTORY)
        file(READ ${VARA_RELEASE_HISTORY}/changelog previous_changelog)
        string(REGEX REPLACE "\n+$" "" previous_changelog "${previous_changelog}")
        set(VARA_CHANGELOG_HISTORY "\n\n${previous_changelog}")
        file(READ ${VARA_RELEASE_HISTORY}/releases.xml VARA_METAINFO_HISTORY)
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
                     ${VARA_RELEASE_HISTORY}/changelog ${VARA_RELEASE_HISTORY}/releases.xml)
    endif()
    set(VARA_METAINFO_DESCRIPTION "")
    foreach(paragraph IN LISTS VARA_PKG_PARAGRAPHS)
        vara_xml_escape(paragraph "${paragraph}")
        string(APPEND VARA_METAINFO_DESCRIPTION "    <p>${paragraph}</p>\n")
    endforeach()
    set(VARA_METAINFO_KEYWORDS "")
    foreach(keyword IN LISTS VARA_PKG_KEYWORDS)
        vara_xml_escape(keyword "${keyword}")
        string(APPEND VARA_METAINFO_KEYWORDS "    <keyword>${keyword}</keyword>\n")
    endforeach()
    configure_file(${templates}/metainfo.xml.in ${out}/${VARA_PKG_IDENTIFIER}.metainfo.xml @ONLY)

    # The manual page's NAME line starts lower case.
    string(SUBSTRING "${VARA_PKG_SUMMARY}" 0 1 first)
    string(SUBSTRING "${VARA_PKG_SUMMARY}" 1 -1 rest)
    string(TOLOWER "${first}" first)
    set(VARA_MAN_SUMMARY "${first}${rest}")
    set(VARA_MAN_APP_URL "${VARA_PKG_APP_URL}")
    set(VARA_MAN_FEED_URL "${VARA_PKG_FEED_URL}")
    # An edition with a link scheme documents the link argument; one without shows none.
    set(VARA_MAN_LINK_SYNOPSIS "")
    set(VARA_MAN_LINK_OPTION "")
    set(VARA_MAN_LINK_STATUS "")
    if(NOT VARA_PKG_URL_SCHEME STREQUAL "")
        set(VARA_MAN_LINK_SYNOPSIS ".RI [ ${VARA_PKG_URL_SCHEME}://page ]\n")
        string(CONCAT VARA_MAN_LINK_OPTION
               ".TP\n.IR ${VARA_PKG_URL_SCHEME}://page\n"
               "Open\n.I page\n(a path of the app with its query) instead of the start page.\n"
               "Links of this form open the app from the web browser and other programs: the\n"
               "desktop starts the program with the link, or hands it to the running program,\n"
               "whose window comes to the front showing that page.\n"
               "Only paths of the app are opened; any other link is refused with a line on the\n"
               "standard error stream.\n")
        set(VARA_MAN_LINK_STATUS ".TP\n.B 2\nThe link given was refused; the reason is written to the standard error stream.\n")
    endif()
    configure_file(${templates}/shell.1.in ${out}/${P_PROGRAM}.1 @ONLY)
    vara_gzip(${out}/${P_PROGRAM}.1 ${out}/${P_PROGRAM}.1.gz)

    vara_wrap_text(VARA_COPYRIGHT_LICENSE_TEXT "${VARA_PKG_LICENSE_TEXT}" 79 " ")
    string(REGEX REPLACE "\n$" "" VARA_COPYRIGHT_LICENSE_TEXT "${VARA_COPYRIGHT_LICENSE_TEXT}")
    configure_file(${templates}/copyright.in ${out}/copyright @ONLY)

    # The changelog entry: the release notes a release is cut with, one item per line of them.
    set(VARA_CHANGELOG_ITEMS "")
    if(VARA_RELEASE_NOTES)
        file(STRINGS ${VARA_RELEASE_NOTES} note_lines)
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${VARA_RELEASE_NOTES})
    else()
        set(note_lines "Release ${VARA_PKG_VERSION} of ${VARA_PKG_PRODUCT}.")
    endif()
    foreach(line IN LISTS note_lines)
        string(STRIP "${line}" line)
        string(REGEX REPLACE "^[-*] *" "" line "${line}")
        if(NOT line STREQUAL "")
            vara_wrap_text(item "${line}" 79 "    ")
            string(REGEX REPLACE "^    " "  * " item "${item}")
            string(APPEND VARA_CHANGELOG_ITEMS "${item}")
        endif()
    endforeach()
    vara_changelog_date(VARA_CHANGELOG_DATE "${VARA_PKG_RELEASEDATE}")
    # The user guide: what the user of this edition needs, under its own names.
    string(LENGTH "${VARA_PKG_PRODUCT} ${VARA_PKG_VERSION}" length)
    string(REPEAT "=" ${length} VARA_GUIDE_RULE)
    string(LENGTH "Where ${VARA_PKG_PRODUCT} keeps your profile" length)
    string(REPEAT "-" ${length} VARA_GUIDE_PROFILE_RULE)
    if(VARA_PKG_APP_URL STREQUAL "")
        set(VARA_GUIDE_APP "its page")
    else()
        set(VARA_GUIDE_APP "the web application at ${VARA_PKG_APP_URL}")
    endif()
    if(VARA_PKG_FEED_URL STREQUAL "")
        set(VARA_GUIDE_UPDATES "This edition does not update itself: install a newer package the way you installed this one.")
    else()
        vara_wrap_text(VARA_GUIDE_UPDATES
            "${VARA_PKG_PRODUCT} asks for a newer version at start-up and every six hours, downloads it in the \
background, checks it against its maker's signature and installs it when you quit. A bar in the \
window says when one is ready, and \"Restart now\" installs it at once. Installing asks for an \
administrator password unless you run ${VARA_PKG_PRODUCT} as root." 100 "")
        string(REGEX REPLACE "\n$" "" VARA_GUIDE_UPDATES "${VARA_GUIDE_UPDATES}")
    endif()
    configure_file(${templates}/guide.in ${out}/README @ONLY)
    configure_file(${templates}/changelog.in ${out}/changelog @ONLY)
    vara_gzip(${out}/changelog ${out}/changelog.gz)

    # Icons in every size, scaled from the edition's icon when it is newer than what is there.
    find_program(VARA_CONVERT convert REQUIRED)
    foreach(size 48 64 128 256 512)
        set(icon ${out}/icons/${size}/${VARA_PKG_IDENTIFIER}.png)
        if(NOT EXISTS ${icon} OR ${VARA_PKG_ICON} IS_NEWER_THAN ${icon})
            file(MAKE_DIRECTORY ${out}/icons/${size})
            execute_process(COMMAND ${VARA_CONVERT} ${VARA_PKG_ICON} -resize ${size}x${size} -strip ${icon}
                            COMMAND_ERROR_IS_FATAL ANY)
        endif()
        install(FILES ${icon} DESTINATION share/icons/hicolor/${size}x${size}/apps
                COMPONENT ${P_COMPONENT} ${exclude})
    endforeach()

    install(PROGRAMS $<TARGET_FILE:${P_TARGET}> DESTINATION bin RENAME ${P_PROGRAM}
            COMPONENT ${P_COMPONENT} ${exclude})
    # CPack strips only what install(TARGETS) installs; the renamed program is stripped here, as
    # Debian's own packaging tools strip programs.
    install(CODE "execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-unneeded --remove-section=.comment
                      --remove-section=.note \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/${P_PROGRAM}\"
                      COMMAND_ERROR_IS_FATAL ANY)"
            COMPONENT ${P_COMPONENT} ${exclude})
    # The install helper that root runs for updates, and the polkit action that lets pkexec run it.
    install(PROGRAMS $<TARGET_FILE:${P_TARGET}_install_update> DESTINATION lib/${VARA_PKG_NAME}
            RENAME install-update COMPONENT ${P_COMPONENT} ${exclude})
    install(CODE "execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-unneeded --remove-section=.comment
                      --remove-section=.note \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/lib/${VARA_PKG_NAME}/install-update\"
                      COMMAND_ERROR_IS_FATAL ANY)"
            COMPONENT ${P_COMPONENT} ${exclude})
    # Every call of the helper that fortification could check, it proves safe at compile time, so
    # no checked variant is left for lintian to find.
    file(WRITE ${out}/lintian-overrides
         "${VARA_PKG_NAME}: hardening-no-fortify-functions [usr/lib/${VARA_PKG_NAME}/install-update]\n")
    install(FILES ${out}/lintian-overrides DESTINATION share/lintian/overrides RENAME ${VARA_PKG_NAME}
            COMPONENT ${P_COMPONENT} ${exclude})
    configure_file(${templates}/install-update.policy.in ${out}/${VARA_PKG_IDENTIFIER}.install-update.policy @ONLY)
    install(FILES ${out}/${VARA_PKG_IDENTIFIER}.install-update.policy DESTINATION share/polkit-1/actions
            COMPONENT ${P_COMPONENT} ${exclude})
    install(FILES ${out}/${VARA_PKG_IDENTIFIER}.desktop DESTINATION share/applications
            COMPONENT ${P_COMPONENT} ${exclude})
    install(FILES ${out}/${VARA_PKG_IDENTIFIER}.metainfo.xml DESTINATION share/metainfo
            COMPONENT ${P_COMPONENT} ${exclude})
    install(FILES ${out}/${P_PROGRAM}.1.gz DESTINATION share/man/man1 COMPONENT ${P_COMPONENT} ${exclude})
    # The program's own texts in every language of po/LINGUAS, under its text domain.
    get_target_property(domain ${P_TARGET} VARA_TEXT_DOMAIN)
    get_target_property(locale ${P_TARGET} VARA_LOCALE_DIR)
    foreach(language IN LISTS VARA_LANGUAGES)
        install(FILES ${locale}/${language}/LC_MESSAGES/${domain}.mo DESTINATION share/locale/${language}/LC_MESSAGES
                COMPONENT ${P_COMPONENT} ${exclude})
    endforeach()
    install(FILES ${out}/copyright ${out}/changelog.gz ${out}/README DESTINATION share/doc/${VARA_PKG_NAME}
            COMPONENT ${P_COMPONENT} ${exclude})
    vara_debian_repository_install(EDITION ${P_EDITION} NAME ${VARA_PKG_NAME} COMPONENT ${P_COMPONENT} ${exclude})
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${P_EDITION} ${VARA_PKG_ICON}
                 ${templates}/install-update.policy.in)
endfunction()

# `value` as a quoted CMake argument.
function(vara_cmake_quote out value)
    string(REPLACE "\\" "\\\\" value "${value}")
    string(REPLACE "\"" "\\\"" value "${value}")
    string(REPLACE "$" "\\$" value "${value}")
    string(REPLACE ";" "\\;" value "${value}")
    set(${out} "\"${value}\"" PARENT_SCOPE)
endfunction()

# The CPack settings of a package of the edition, as CMake code of `set()` calls. DEPENDS adds
# packages to the package's dependencies (beside the trust store and the shared libraries found).
function(vara_debian_cpack_settings out edition)
    cmake_parse_arguments(P "" "" "DEPENDS" ${ARGN})
    vara_edition_package_info(EDITION ${edition})
    # The extended description under the summary: paragraphs wrapped for the control file, "."
    # between them.
    set(description "")
    foreach(paragraph IN LISTS VARA_PKG_PARAGRAPHS)
        vara_wrap_text(wrapped "${paragraph}" 78 "")
        if(NOT description STREQUAL "")
            string(APPEND description ".\n")
        endif()
        string(APPEND description "${wrapped}")
    endforeach()
    string(REGEX REPLACE "\n$" "" description "${description}")
    # The updater's https requests need the trust store, and libcurl; libcurl and the tray's
    # status-notifier library are opened at run time, so the shared libraries found do not name
    # them. The engine's sandbox for web pages needs bubblewrap, and xdg-dbus-proxy for the session
    # bus inside it.
    vara_debian_maintainer_scripts(control_extra EDITION ${edition} NAME ${VARA_PKG_NAME} PRODUCT ${VARA_PKG_PRODUCT})
    set(depends ca-certificates libcurl4 libayatana-appindicator3-1 bubblewrap xdg-dbus-proxy ${VARA_REPO_DEPENDS}
                ${P_DEPENDS})
    list(JOIN depends ", " depends)
    set(values
        CPACK_GENERATOR "DEB"
        CPACK_PACKAGE_NAME "${VARA_PKG_NAME}"
        CPACK_PACKAGE_VERSION "${VARA_PKG_DEB_VERSION}"
        CPACK_PACKAGE_VENDOR "${VARA_PKG_PUBLISHER}"
        CPACK_PACKAGE_DESCRIPTION_SUMMARY "${VARA_PKG_SUMMARY}"
        CPACK_PACKAGE_DESCRIPTION "${description}"
        CPACK_DEBIAN_PACKAGE_DESCRIPTION "${description}"
        CPACK_DEBIAN_PACKAGE_HOMEPAGE "${VARA_PKG_HOMEPAGE}"
        CPACK_PACKAGING_INSTALL_PREFIX "/usr"
        CPACK_DEBIAN_FILE_NAME "DEB-DEFAULT"
        CPACK_DEBIAN_PACKAGE_MAINTAINER "${VARA_PKG_MAINTAINER}"
        CPACK_DEBIAN_PACKAGE_SECTION "net"
        CPACK_DEBIAN_PACKAGE_SHLIBDEPS "ON"
        CPACK_DEBIAN_PACKAGE_DEPENDS "${depends}"
        # A user who is not root installs updates through pkexec, which runs the install helper.
        CPACK_DEBIAN_PACKAGE_RECOMMENDS "pkexec"
        CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION "TRUE")
    set(code "")
    list(LENGTH values count)
    math(EXPR last "${count} - 1")
    foreach(i RANGE 0 ${last} 2)
        math(EXPR j "${i} + 1")
        list(GET values ${i} name)
        list(GET values ${j} value)
        vara_cmake_quote(quoted "${value}")
        string(APPEND code "set(${name} ${quoted})\n")
    endforeach()
    # The maintainer scripts refresh the desktop's database of handlers after install and removal,
    # and add the maker's repository where the edition names one.
    string(APPEND code "set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA \"${control_extra}\")\n")
    set(${out} "${code}" PARENT_SCOPE)
endfunction()

# vara_debian_package_config(CONFIG file EDITION file.json COMPONENT c DIRECTORY dir [FILE_NAME name.deb]
#                            [DEPENDS package...])
# Writes a CPack configuration that packages only component `c` into `dir`:
# `cpack --config file` then makes the package.
function(vara_debian_package_config)
    cmake_parse_arguments(P "" "CONFIG;EDITION;COMPONENT;DIRECTORY;FILE_NAME" "DEPENDS" ${ARGN})
    vara_debian_cpack_settings(code ${P_EDITION} DEPENDS ${P_DEPENDS})
    vara_edition_package_info(EDITION ${P_EDITION})
    if(P_FILE_NAME)
        string(APPEND code "set(CPACK_DEBIAN_FILE_NAME \"${P_FILE_NAME}\")\n")
    endif()
    string(APPEND code
        "set(CPACK_INSTALL_CMAKE_PROJECTS \"${CMAKE_BINARY_DIR};${PROJECT_NAME};${P_COMPONENT};/\")\n"
        "set(CPACK_PACKAGE_DIRECTORY \"${P_DIRECTORY}\")\n"
        "set(CPACK_PACKAGE_FILE_NAME \"${VARA_PKG_NAME}-${VARA_PKG_DEB_VERSION}\")\n"
        "set(CPACK_CMAKE_GENERATOR \"${CMAKE_GENERATOR}\")\n")
    file(WRITE ${P_CONFIG} "${code}")
endfunction()
