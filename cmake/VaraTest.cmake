# unit_tests and integration_tests build the programs that the tests of that label run, and what
# those programs start; nothing else (no benchmark, no end-to-end edition).
add_custom_target(unit_tests)
add_custom_target(integration_tests)

# The headers that every test includes cost seconds of each test's compile: they are precompiled once
# per build configuration and reused by every test program. A precompiled header is used only with
# the flags it was made with; -pthread, which GTK's flags bring into some tests, defines a macro that
# the standard headers read, so every test compiles with it.
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/vara_test_pch.cpp CONTENT "")
add_library(vara_test_pch OBJECT ${CMAKE_BINARY_DIR}/vara_test_pch.cpp)
target_precompile_headers(vara_test_pch PRIVATE <gtest/gtest.h> <gmock/gmock.h> <nlohmann/json.hpp>)
target_link_libraries(vara_test_pch PRIVATE GTest::gtest GTest::gmock nlohmann_json::nlohmann_json)
target_compile_options(vara_test_pch PRIVATE -pthread)
# With these headers compiled ahead, GCC 12 inlines libstdc++'s std::string differently and reports
# false -Warray-bounds and -Wstringop-overflow errors from inside it (as it does -Wrestrict, see
# CMakeLists.txt): only those warnings, only for tests, only on that compiler.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12
   AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    set(VARA_TEST_PCH_WARNINGS -Wno-array-bounds -Wno-stringop-overflow)
endif()

# vara_test(NAME name LABEL unit|integration|e2e SOURCES ... LIBS ...)
# One GoogleTest executable registered with CTest under the given label; the shared test support
# (tests/support/) is reachable as "support/...".
function(vara_test)
    cmake_parse_arguments(T "" "NAME;LABEL" "SOURCES;LIBS" ${ARGN})
    add_executable(${T_NAME} ${T_SOURCES})
    target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
    target_include_directories(${T_NAME} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
    target_compile_options(${T_NAME} PRIVATE -pthread ${VARA_TEST_PCH_WARNINGS})
    target_precompile_headers(${T_NAME} REUSE_FROM vara_test_pch)
    add_test(NAME ${T_NAME} COMMAND ${T_NAME})
    set_tests_properties(${T_NAME} PROPERTIES LABELS ${T_LABEL})
    if(TARGET ${T_LABEL}_tests)
        add_dependencies(${T_LABEL}_tests ${T_NAME})
    endif()
endfunction()
