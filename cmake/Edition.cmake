# Edition files (editions/web/<name>.json) as the build reads them before anything is compiled: the
# checks that stop the configure step on a file that would build a shell which fails in the field,
# and the version, which the project, the package, its AppStream release and its changelog all take
# from the edition.
include_guard(GLOBAL)

# Stops the configure step naming the file, the field and what is wrong with it, on one line (CMake
# leaves a line that starts with a space as it is instead of wrapping it).
function(vara_edition_refuse file field reason)
    message(FATAL_ERROR " ${file}: ${field}: ${reason}")
endfunction()

# A value of the edition as a string, refusing a missing field or one of another JSON type.
# `type` is STRING, ARRAY, OBJECT or BOOLEAN.
function(vara_edition_get out file json type)
    string(JOIN "." field ${ARGN})
    string(JSON value ERROR_VARIABLE missing GET "${json}" ${ARGN})
    if(missing)
        vara_edition_refuse(${file} ${field} "missing")
    endif()
    string(JSON actual TYPE "${json}" ${ARGN})
    if(NOT actual STREQUAL type)
        string(TOLOWER "${type}" wanted)
        vara_edition_refuse(${file} ${field} "expected a ${wanted}, found ${actual}")
    endif()
    if(type STREQUAL "STRING" AND value STREQUAL "")
        vara_edition_refuse(${file} ${field} "empty")
    endif()
    set(${out} "${value}" PARENT_SCOPE)
endfunction()

# Refuses a value that is not an https URL with a host.
function(vara_edition_require_https file field url)
    string(TOLOWER "${url}" lower)
    if(NOT lower MATCHES "^https://[^/?#]+")
        vara_edition_refuse(${file} ${field} "\"${url}\" is not an https URL")
    endif()
endfunction()

# Refuses a text that is not the base64 encoding of a Minisign public key file: an untrusted
# comment line, then the key line (base64 of the algorithm "Ed", an 8-byte key id and a 32-byte
# Ed25519 key).
function(vara_edition_require_minisign_key file field value)
    execute_process(COMMAND sh -c "printf %s \"$1\" | base64 -d" sh "${value}"
                    OUTPUT_VARIABLE decoded RESULT_VARIABLE status ERROR_QUIET)
    if(NOT status EQUAL 0)
        vara_edition_refuse(${file} ${field} "not base64 text")
    endif()
    if(NOT decoded MATCHES "^untrusted comment: [^\n]*\n([^\n]*)\n?$")
        vara_edition_refuse(${file} ${field}
            "not a Minisign public key (expected an untrusted comment line and a key line)")
    endif()
    set(key "${CMAKE_MATCH_1}")
    string(LENGTH "${key}" length)
    if(NOT length EQUAL 56 OR NOT key MATCHES "^RW[Q-T][A-Za-z0-9+/]+$")
        vara_edition_refuse(${file} ${field} "not a Minisign public key (the key line is not an Ed25519 key)")
    endif()
endfunction()

# vara_edition_version(out file): the edition's version text.
function(vara_edition_version out file)
    file(READ ${file} json)
    vara_edition_get(version ${file} "${json}" STRING version)
    set(${out} "${version}" PARENT_SCOPE)
endfunction()

# vara_check_edition(file project_dir): every field that the build, the package and the update
# service rely on, with the form each must have.
function(vara_check_edition file project_dir)
    if(NOT EXISTS ${file})
        message(FATAL_ERROR " ${file}: no such edition file")
    endif()
    file(READ ${file} json)
    string(JSON ignored ERROR_VARIABLE invalid TYPE "${json}")
    if(invalid)
        message(FATAL_ERROR " ${file}: not valid JSON: ${invalid}")
    endif()

    vara_edition_get(product ${file} "${json}" STRING productName)
    # The program is the product name in lower case: a file name in /usr/bin and a build target.
    if(NOT product MATCHES "^[A-Za-z0-9][A-Za-z0-9._+-]*$")
        vara_edition_refuse(${file} productName
            "\"${product}\" cannot be a program name (letters, digits, '.', '_', '+' and '-', starting with a letter or digit)")
    endif()
    vara_edition_get(version ${file} "${json}" STRING version)
    if(NOT version MATCHES "^(0|[1-9][0-9]*)\\.(0|[1-9][0-9]*)\\.(0|[1-9][0-9]*)(-[0-9A-Za-z.-]+)?(\\+[0-9A-Za-z.-]+)?$")
        vara_edition_refuse(${file} version "\"${version}\" is not a semantic version (major.minor.patch)")
    endif()
    # Debian orders a pre-release after its release (1.0.2-rc.1 > 1.0.2) and compares build parts
    # that semantic versions ignore: the package and the feed agree only on plain versions.
    if(NOT version MATCHES "^[0-9]+\\.[0-9]+\\.[0-9]+$")
        vara_edition_refuse(${file} version
            "\"${version}\" has a pre-release or build part, which Debian orders otherwise than installed copies do: use major.minor.patch")
    endif()
    vara_edition_get(identifier ${file} "${json}" STRING identifier)
    if(NOT identifier MATCHES "^[A-Za-z][A-Za-z0-9-]*(\\.[A-Za-z][A-Za-z0-9-]*)+$")
        vara_edition_refuse(${file} identifier "\"${identifier}\" is not a reverse-domain identifier")
    endif()

    vara_edition_get(windows ${file} "${json}" ARRAY app windows)
    string(JSON url ERROR_VARIABLE no_url GET "${json}" app windows 0 url)
    if(NOT no_url)
        vara_edition_require_https(${file} app.windows.0.url "${url}")
    endif()

    vara_edition_get(package ${file} "${json}" STRING bundle packageName)
    if(NOT package MATCHES "^[a-z0-9][a-z0-9+.-]+$")
        vara_edition_refuse(${file} bundle.packageName
            "\"${package}\" is not a Debian package name (lower-case letters, digits, '+', '-' and '.')")
    endif()
    foreach(key publisher shortDescription maintainer homepage copyright releaseDate)
        vara_edition_get(ignored ${file} "${json}" STRING bundle ${key})
    endforeach()
    vara_edition_get(date ${file} "${json}" STRING bundle releaseDate)
    if(NOT date MATCHES "^[0-9][0-9][0-9][0-9]-[0-1][0-9]-[0-3][0-9]$")
        vara_edition_refuse(${file} bundle.releaseDate "\"${date}\" is not a date (YYYY-MM-DD)")
    endif()
    vara_edition_get(ignored ${file} "${json}" STRING bundle license name)
    vara_edition_get(ignored ${file} "${json}" STRING bundle license text)
    foreach(key icon longDescription keywords categories)
        vara_edition_get(ignored ${file} "${json}" ARRAY bundle ${key})
        string(JSON count LENGTH "${json}" bundle ${key})
        if(count EQUAL 0)
            vara_edition_refuse(${file} bundle.${key} "empty")
        endif()
        math(EXPR last "${count} - 1")
        foreach(i RANGE ${last})
            vara_edition_get(ignored ${file} "${json}" STRING bundle ${key} ${i})
        endforeach()
    endforeach()
    vara_edition_icons(icons ${file} ${project_dir})
    list(FILTER icons INCLUDE REGEX "\\.png$")
    if(NOT icons)
        vara_edition_refuse(${file} bundle.icon "no existing .png icon")
    endif()

    string(JSON first_run ERROR_VARIABLE no_first_run GET "${json}" plugins desktop-web firstRun)
    if(NOT no_first_run)
        vara_edition_get(first_run ${file} "${json}" STRING plugins desktop-web firstRun)
        vara_edition_require_https(${file} plugins.desktop-web.firstRun "${first_run}")
    endif()
    string(JSON link_scheme ERROR_VARIABLE no_link_scheme GET "${json}" plugins desktop-web urlScheme)
    if(NOT no_link_scheme)
        vara_edition_get(link_scheme ${file} "${json}" STRING plugins desktop-web urlScheme)
        # The shell opens no links of a scheme that is not lower case or that the web itself uses.
        if(NOT link_scheme MATCHES "^[a-z][a-z0-9+.-]*$"
           OR link_scheme MATCHES "^(http|https|file|mailto|about|data|blob|javascript|ws|wss)$")
            vara_edition_refuse(${file} plugins.desktop-web.urlScheme
                "\"${link_scheme}\" is not a lower-case scheme of the edition's own")
        endif()
    endif()
    string(JSON updater ERROR_VARIABLE no_updater GET "${json}" plugins updater)
    if(NOT no_updater)
        vara_edition_get(endpoints ${file} "${json}" ARRAY plugins updater endpoints)
        string(JSON count LENGTH "${json}" plugins updater endpoints)
        if(count EQUAL 0)
            vara_edition_refuse(${file} plugins.updater.endpoints "empty")
        endif()
        math(EXPR last "${count} - 1")
        foreach(i RANGE ${last})
            vara_edition_get(endpoint ${file} "${json}" STRING plugins updater endpoints ${i})
            vara_edition_require_https(${file} plugins.updater.endpoints.${i} "${endpoint}")
        endforeach()
        vara_edition_get(pubkey ${file} "${json}" STRING plugins updater pubkey)
        vara_edition_require_minisign_key(${file} plugins.updater.pubkey "${pubkey}")
    endif()
endfunction()

# vara_edition_icons(out file project_dir): the absolute paths of the edition's icons that exist.
function(vara_edition_icons out file project_dir)
    file(READ ${file} json)
    set(icons "")
    string(JSON count ERROR_VARIABLE no_icons LENGTH "${json}" bundle icon)
    if(NOT no_icons AND count GREATER 0)
        math(EXPR last "${count} - 1")
        foreach(i RANGE ${last})
            string(JSON icon GET "${json}" bundle icon ${i})
            if(EXISTS ${project_dir}/${icon})
                list(APPEND icons ${project_dir}/${icon})
            endif()
        endforeach()
    endif()
    set(${out} "${icons}" PARENT_SCOPE)
endfunction()
