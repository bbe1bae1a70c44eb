# cmake -DGENERATED=<build>/po/vara.pot -DTEMPLATE=<source>/po/vara.pot -DSTAMP=<file> -P cmake/translation_template.cmake
# Keeps the committed template current: when the texts that xgettext found in the sources differ from
# it (its creation date aside), the new template replaces it, for the language files to follow.
function(vara_template_body out file)
    file(READ ${file} text)
    string(REGEX REPLACE "\"POT-Creation-Date: [^\"]*\"\n" "" text "${text}")
    set(${out} "${text}" PARENT_SCOPE)
endfunction()

vara_template_body(generated ${GENERATED})
set(committed "")
if(EXISTS ${TEMPLATE})
    vara_template_body(committed ${TEMPLATE})
endif()
if(NOT generated STREQUAL committed)
    file(COPY_FILE ${GENERATED} ${TEMPLATE})
    message(STATUS "${TEMPLATE} now holds the texts of the sources: "
                   "merge them into the languages with the target update-po")
endif()
file(TOUCH ${STAMP})
