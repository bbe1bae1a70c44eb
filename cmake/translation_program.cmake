# cmake -DPO=<build>/po/de.po -DMO=<file.mo> -DPRODUCT=<name> -DMSGFMT=... -P cmake/translation_program.cmake
# One program's copy of a language's translations: the checked translations, with a header that
# names the program's product instead of the shell's sources.
file(READ ${PO} text)
string(REGEX REPLACE "\"Project-Id-Version: [^\"]*\"" "\"Project-Id-Version: ${PRODUCT}\\\\n\"" text "${text}")
string(REGEX REPLACE "\"Last-Translator: [^\"]*\"" "\"Last-Translator: ${PRODUCT} translators\\\\n\"" text "${text}")
file(WRITE ${MO}.po "${text}")
execute_process(COMMAND ${MSGFMT} --output-file=${MO} ${MO}.po COMMAND_ERROR_IS_FATAL ANY)
file(REMOVE ${MO}.po)
