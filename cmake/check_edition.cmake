# cmake -DEDITION=<file.json> -DPROJECT_DIR=<folder> -P cmake/check_edition.cmake
# Checks an edition file as the configure step does.
include(${CMAKE_CURRENT_LIST_DIR}/Edition.cmake)
vara_check_edition(${EDITION} ${PROJECT_DIR})
