# Edition files (editions/web/<name>.json) as the build reads them: once, at configure time, by the
# edition generator (tools/edition_gen.cpp), which stops the configure step naming the file, the line
# and the field of a mistake, and writes what the rest of the build takes from the edition (the C++
# record, the CMake values of the package, the values of scripts/run). Nothing else reads the JSON.
include_guard(GLOBAL)

set(VARA_EDITION_TOOL ${CMAKE_BINARY_DIR}/edition/vara_edition_gen)

# vara_edition_tool(): the generator compiled for the configure step, again only when its source is
# newer than the program.
function(vara_edition_tool)
    set(source ${PROJECT_SOURCE_DIR}/tools/edition_gen.cpp)
    set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
    if(EXISTS ${VARA_EDITION_TOOL} AND NOT ${source} IS_NEWER_THAN ${VARA_EDITION_TOOL})
        return()
    endif()
    file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/edition)
    execute_process(
        COMMAND ${CMAKE_CXX_COMPILER_LAUNCHER} ${CMAKE_CXX_COMPILER} -std=c++20 -O1 ${source}
                -o ${VARA_EDITION_TOOL}.new ${BROTLI_CFLAGS} ${BROTLI_LDFLAGS}
        RESULT_VARIABLE status ERROR_VARIABLE errors)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "Compiling the edition generator failed:\n${errors}")
    endif()
    file(RENAME ${VARA_EDITION_TOOL}.new ${VARA_EDITION_TOOL})
endfunction()

# vara_edition(file [PACKAGE] [AMONG folder] [RECORD out.cpp] [ENV out.env])
# Runs the generator on the edition `file` and sets its values in the caller's scope: VARA_PKG_PROGRAM,
# VARA_PKG_PRODUCT, VARA_PKG_NAME (empty when the edition names no package) and VARA_PKG_ICON_FILES
# always; with PACKAGE (every field checked) also VARA_PKG_VERSION (semantic), VARA_PKG_DEB_VERSION (the
# package's: a pre-release X.Y.Z-PRE as X.Y.Z~PRE), VARA_PKG_IDENTIFIER, VARA_PKG_PUBLISHER, VARA_PKG_SUMMARY,
# VARA_PKG_MAINTAINER, VARA_PKG_HOMEPAGE, VARA_PKG_COPYRIGHT, VARA_PKG_RELEASEDATE,
# VARA_PKG_LICENSE_NAME, VARA_PKG_LICENSE_TEXT, VARA_PKG_APP_URL, VARA_PKG_FEED_URL,
# VARA_PKG_URL_SCHEME, VARA_PKG_ICON (the first PNG) and the lists VARA_PKG_PARAGRAPHS,
# VARA_PKG_KEYWORDS and VARA_PKG_CATEGORIES. AMONG also refuses names another edition of `folder`
# has. RECORD writes the C++ record, ENV the values scripts/run reads.
macro(vara_edition vara_edition_file)
    cmake_parse_arguments(VARA_EDITION_ARG "PACKAGE" "AMONG;RECORD;ENV" "" ${ARGN})
    set(vara_edition_path "${vara_edition_file}")
    string(MD5 vara_edition_key "${vara_edition_path}")
    string(SUBSTRING ${vara_edition_key} 0 12 vara_edition_key)
    cmake_path(GET vara_edition_path STEM vara_edition_stem)
    set(vara_edition_values ${CMAKE_BINARY_DIR}/edition/${vara_edition_stem}-${vara_edition_key})
    if(VARA_EDITION_ARG_PACKAGE)
        string(APPEND vara_edition_values "-package")
    endif()
    string(APPEND vara_edition_values ".cmake")
    set(vara_edition_args ${vara_edition_file} ${PROJECT_SOURCE_DIR} --values ${vara_edition_values})
    if(VARA_EDITION_ARG_PACKAGE)
        list(APPEND vara_edition_args --package)
    endif()
    if(VARA_EDITION_ARG_AMONG)
        list(APPEND vara_edition_args --among ${VARA_EDITION_ARG_AMONG})
    endif()
    if(VARA_EDITION_ARG_RECORD)
        list(APPEND vara_edition_args --record ${VARA_EDITION_ARG_RECORD})
    endif()
    if(VARA_EDITION_ARG_ENV)
        list(APPEND vara_edition_args --env ${VARA_EDITION_ARG_ENV})
    endif()
    execute_process(COMMAND ${VARA_EDITION_TOOL} ${vara_edition_args}
                    RESULT_VARIABLE vara_edition_status ERROR_VARIABLE vara_edition_error)
    if(NOT vara_edition_status EQUAL 0)
        # One line as the generator wrote it (CMake leaves a line that starts with a space unwrapped).
        string(STRIP "${vara_edition_error}" vara_edition_error)
        message(FATAL_ERROR " ${vara_edition_error}")
    endif()
    include(${vara_edition_values})
    set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
                 ${vara_edition_file} ${VARA_PKG_ICON_FILES})
endmacro()
