# cmake -DLANGUAGE=de -DPO=po/de.po -DTEMPLATE=vara.pot -DMERGED=<build>/po/de.po -DMO=<build>/po/de.mo
#       -DMSGMERGE=... -DMSGFMT=... -DMSGATTRIB=... -P cmake/translation_language.cmake
# Compiles one language's translations, and fails when they are not complete: every text of the
# template must have a translation that is neither missing nor fuzzy, with the same placeholders
# and one access key where the text has one (msgfmt --check --check-accelerators).
set(ENV{LC_ALL} C)

# Stops the build with `headline` and the tool's `output` below it, as they are (CMake leaves lines
# that start with a space unwrapped).
function(vara_translation_refuse headline output)
    string(STRIP "${output}" output)
    string(REPLACE "\n" "\n  " output "${output}")
    message(FATAL_ERROR " ${PO}: ${headline}\n  ${output}")
endfunction()

# The language's file as the current template asks for it: texts that are new to it come out
# untranslated, never guessed from similar ones.
execute_process(COMMAND ${MSGMERGE} --quiet --no-fuzzy-matching --output-file=${MERGED} ${PO} ${TEMPLATE}
                RESULT_VARIABLE status ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
    vara_translation_refuse("msgmerge failed:" "${errors}")
endif()

file(REMOVE ${MO})
execute_process(COMMAND ${MSGFMT} --check --check-accelerators=_ --statistics --output-file=${MO}.new ${MERGED}
                RESULT_VARIABLE status ERROR_VARIABLE report)
if(NOT status EQUAL 0)
    file(REMOVE ${MO}.new)
    vara_translation_refuse("msgfmt --check failed:" "${report}")
endif()

# "N translated messages, M fuzzy translations, K untranslated messages."; a count of none is left out.
set(missing 0)
foreach(kind fuzzy untranslated)
    if(report MATCHES "([0-9]+) ${kind}")
        math(EXPR missing "${missing} + ${CMAKE_MATCH_1}")
    endif()
endforeach()
if(NOT missing EQUAL 0)
    file(REMOVE ${MO}.new)
    # The entries to translate, without the file's header.
    set(entries "")
    foreach(selection --untranslated --only-fuzzy)
        execute_process(COMMAND ${MSGATTRIB} ${selection} --no-wrap ${MERGED} OUTPUT_VARIABLE selected)
        string(FIND "${selected}" "\n\n" header_end)
        if(header_end GREATER -1)
            math(EXPR header_end "${header_end} + 2")
            string(SUBSTRING "${selected}" ${header_end} -1 selected)
            string(APPEND entries "${selected}")
        endif()
    endforeach()
    string(STRIP "${report}" report)
    vara_translation_refuse("${missing} text(s) of the template lack a ${LANGUAGE} translation (${report}) \
Merge the template with the target update-po and translate them:" "${entries}")
endif()
file(RENAME ${MO}.new ${MO})
