# unit_tests and integration_tests build the programs that the tests of that label run, and what
# those programs start; nothing else (no benchmark, no end-to-end edition).
add_custom_target(unit_tests)
add_custom_target(integration_tests)

# vara_test(NAME name LABEL unit|integration|e2e SOURCES ... LIBS ...)
# One GoogleTest executable registered with CTest under the given label.
function(vara_test)
    cmake_parse_arguments(T "" "NAME;LABEL" "SOURCES;LIBS" ${ARGN})
    add_executable(${T_NAME} ${T_SOURCES})
    target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
    add_test(NAME ${T_NAME} COMMAND ${T_NAME})
    set_tests_properties(${T_NAME} PROPERTIES LABELS ${T_LABEL})
    if(TARGET ${T_LABEL}_tests)
        add_dependencies(${T_LABEL}_tests ${T_NAME})
    endif()
endfunction()
