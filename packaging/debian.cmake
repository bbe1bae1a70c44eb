# Debian packages of the shell, made with CPack. A package holds the program as /usr/bin/<name>
# (stripped), its manual page, its translations, a desktop entry with AppStream metadata, the
# edition's icon in the sizes desktops ask for, a machine-readable copyright file and a changelog;
# its name, version, maintainer and descriptions come from the edition.
include_guard(GLOBAL)
include(${CMAKE_CURRENT_LIST_DIR}/repository.cmake)

# vara_edition_package_info(EDITION file.json)
# Sets VARA_PKG_NAME, VARA_PKG_VERSION, VARA_PKG_PRODUCT, VARA_PKG_IDENTIFIER, VARA_PKG_PUBLISHER,
# VARA_PKG_SUMMARY, VARA_PKG_MAINTAINER, VARA_PKG_HOMEPAGE, VARA_PKG_COPYRIGHT, VARA_PKG_RELEASEDATE,
# VARA_PKG_LICENSE_NAME, VARA_PKG_LICENSE_TEXT, VARA_PKG_APP_URL, VARA_PKG_FEED_URL, VARA_PKG_URL_SCHEME,
# VARA_PKG_PARAGRAPHS, VARA_PKG_KEYWORDS and VARA_PKG_CATEGORIES (lists) and VARA_PKG_ICON (absolute
# path of the edition's PNG icon) in the caller's scope.
function(vara_edition_package_info)
    cmake_parse_arguments(P "" "EDITION" "" ${ARGN})
    file(READ ${P_EDITION} json)
    string(JSON name GET "${json}" bundle packageName)
    string(JSON version GET "${json}" version)
    string(JSON product GET "${json}" productName)
    string(JSON identifier GET "${json}" identifier)
    string(JSON publisher GET "${json}" bundle publisher)
    string(JSON summary GET "${json}" bundle shortDescription)
    string(JSON maintainer GET "${json}" bundle maintainer)
    string(JSON homepage GET "${json}" bundle homepage)
    string(JSON copyright GET "${json}" bundle copyright)
    string(JSON releasedate GET "${json}" bundle releaseDate)
    string(JSON license_name GET "${json}" bundle license name)
    string(JSON license_text GET "${json}" bundle license text)
    # An edition may show its placeholder page or have no updater.
    string(JSON app_url ERROR_VARIABLE no_url GET "${json}" app windows 0 url)
    string(JSON feed_url ERROR_VARIABLE no_feed GET "${json}" plugins updater endpoints 0)
    if(no_url)
        set(app_url "")
    endif()
    if(no_feed)
        set(feed_url "")
    endif()
    # Links of the edition's own scheme open the app; an edition without one opens none.
    string(JSON url_scheme ERROR_VARIABLE no_scheme GET "${json}" plugins desktop-web urlScheme)
    if(no_scheme)
        set(url_scheme "")
    endif()
    foreach(list_key longDescription keywords categories)
        set(${list_key} "")
        string(JSON count LENGTH "${json}" bundle ${list_key})
        math(EXPR last "${count} - 1")
        foreach(i RANGE ${last})
            string(JSON item GET "${json}" bundle ${list_key} ${i})
            list(APPEND ${list_key} "${item}")
        endforeach()
    endforeach()
    set(paragraphs ${longDescription})
    string(JSON icon_count LENGTH "${json}" bundle icon)
    set(icon "")
    math(EXPR last "${icon_count} - 1")
    foreach(i RANGE ${last})
        string(JSON candidate GET "${json}" bundle icon ${i})
        if(candidate MATCHES "\\.png$" AND icon STREQUAL "")
            set(icon ${PROJECT_SOURCE_DIR}/${candidate})
        endif()
    endforeach()
    foreach(var name version product identifier publisher summary maintainer homepage copyright releasedate
                license_name license_text app_url feed_url url_scheme paragraphs keywords categories icon)
        string(TOUPPER ${var} upper)
        set(VARA_PKG_${upper} "${${var}}" PARENT_SCOPE)
    endforeach()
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

# The date in the form of a Debian changelog, from an ISO date (YYYY-MM-DD), at noon UTC.
function(vara_changelog_date out iso)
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
    set(${out} "${weekday_name}, ${CMAKE_MATCH_3} ${month_name} ${CMAKE_MATCH_1} 12:00:00 +0000" PARENT_SCOPE)
endfunction()

# The user's sections of the README (what the app does, where it keeps the profile, display systems,
# the end of a session, installing and removing it) as the package's user guide.
function(vara_user_guide readme target)
    file(READ ${readme} text)
    string(ASCII 31 mark)
    string(REPLACE ";" "${mark}s" text "${text}")
    string(REPLACE "\n## " "\n;## " sections "${text}")
    set(guide "")
    foreach(section IN LISTS sections)
        if(section MATCHES "^## (What the app does for you|Debian package|Where the shell keeps your profile|Display systems|The end of a session)")
            string(REPLACE "${mark}s" ";" section "${section}")
            string(APPEND guide "${section}")
        endif()
    endforeach()
    file(WRITE ${target} "${guide}")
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

    set(VARA_METAINFO_DESCRIPTION "")
    foreach(paragraph IN LISTS VARA_PKG_PARAGRAPHS)
        string(APPEND VARA_METAINFO_DESCRIPTION "    <p>${paragraph}</p>\n")
    endforeach()
    set(VARA_METAINFO_KEYWORDS "")
    foreach(keyword IN LISTS VARA_PKG_KEYWORDS)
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
    vara_user_guide(${PROJECT_SOURCE_DIR}/README.md ${out}/README)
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
    install(FILES ${out}/${VARA_PKG_IDENTIFIER}.desktop DESTINATION share/applications
            COMPONENT ${P_COMPONENT} ${exclude})
    install(FILES ${out}/${VARA_PKG_IDENTIFIER}.metainfo.xml DESTINATION share/metainfo
            COMPONENT ${P_COMPONENT} ${exclude})
    install(FILES ${out}/${P_PROGRAM}.1.gz DESTINATION share/man/man1 COMPONENT ${P_COMPONENT} ${exclude})
    # The program's own texts in every language of po/LINGUAS, under its text domain.
    get_target_property(domain ${P_TARGET} VARA_TEXT_DOMAIN)
    foreach(language IN LISTS VARA_LANGUAGES)
        install(FILES ${VARA_TRANSLATIONS_DIR}/${language}.mo DESTINATION share/locale/${language}/LC_MESSAGES
                RENAME ${domain}.mo COMPONENT ${P_COMPONENT} ${exclude})
    endforeach()
    install(FILES ${out}/copyright ${out}/changelog.gz ${out}/README DESTINATION share/doc/${VARA_PKG_NAME}
            COMPONENT ${P_COMPONENT} ${exclude})
    vara_debian_repository_install(EDITION ${P_EDITION} NAME ${VARA_PKG_NAME} COMPONENT ${P_COMPONENT} ${exclude})
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${P_EDITION} ${VARA_PKG_ICON})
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
        CPACK_PACKAGE_VERSION "${VARA_PKG_VERSION}"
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
        # A user who is not root installs updates through pkexec.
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
        "set(CPACK_PACKAGE_FILE_NAME \"${VARA_PKG_NAME}-${VARA_PKG_VERSION}\")\n"
        "set(CPACK_CMAKE_GENERATOR \"${CMAKE_GENERATOR}\")\n")
    file(WRITE ${P_CONFIG} "${code}")
endfunction()
