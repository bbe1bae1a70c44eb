# unit_tests and integration_tests build the programs that the tests of that label run, and what
# those programs start; nothing else (no benchmark, no end-to-end edition).
add_custom_target(unit_tests)
add_custom_target(integration_tests)

# Test code is built for compile speed: optimised builds give it -Og and line tables only, which
# halves its compile time against the product's -O2 -g and is all a test's failure report and
# backtrace need. The product's libraries that the tests link keep their own flags.
function(vara_test_code target)
    target_compile_options(${target} PRIVATE $<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-Og -g1>)
endfunction()

# The headers that every test includes cost seconds of each test's compile: they are precompiled once
# per build configuration and reused by every test program. A precompiled header is used only with
# the flags it was made with; -pthread, which GTK's flags bring into some tests, defines a macro that
# the standard headers read, so every test compiles with it.
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/vara_test_pch.cpp CONTENT "")
add_library(vara_test_pch OBJECT ${CMAKE_BINARY_DIR}/vara_test_pch.cpp)
target_precompile_headers(vara_test_pch PRIVATE <gtest/gtest.h> <gmock/gmock.h> <nlohmann/json.hpp>)
target_link_libraries(vara_test_pch PRIVATE GTest::gtest GTest::gmock nlohmann_json::nlohmann_json)
target_compile_options(vara_test_pch PRIVATE -pthread)
vara_test_code(vara_test_pch)
# With these headers compiled ahead, GCC 12 inlines libstdc++'s std::string differently and reports
# false -Warray-bounds and -Wstringop-overflow errors from inside it (as it does -Wrestrict, see
# CMakeLists.txt): only those warnings, only for tests, only on that compiler.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12
   AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    set(VARA_TEST_PCH_WARNINGS -Wno-array-bounds -Wno-stringop-overflow)
endif()

# Compiles a target's sources as test code: the shared test support (tests/support/) is reachable
# as "support/...", and the precompiled test headers are used.
function(vara_test_sources target)
    target_link_libraries(${target} PRIVATE GTest::gtest GTest::gmock)
    target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
    target_compile_options(${target} PRIVATE -pthread ${VARA_TEST_PCH_WARNINGS})
    target_precompile_headers(${target} REUSE_FROM vara_test_pch)
    vara_test_code(${target})
endfunction()

# vara_test_objects(NAME name SOURCES ... LIBS ...)
# Test sources compiled once for several test programs, which list $<TARGET_OBJECTS:name> among
# their sources.
function(vara_test_objects)
    cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS" ${ARGN})
    add_library(${T_NAME} OBJECT ${T_SOURCES})
    target_link_libraries(${T_NAME} PRIVATE ${T_LIBS})
    vara_test_sources(${T_NAME})
endfunction()

# vara_test(NAME name LABEL unit|integration|e2e SOURCES ... LIBS ...)
# One GoogleTest executable registered with CTest under the given label.
function(vara_test)
    cmake_parse_arguments(T "" "NAME;LABEL" "SOURCES;LIBS" ${ARGN})
    add_executable(${T_NAME} ${T_SOURCES})
    target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest_main)
    vara_test_sources(${T_NAME})
    add_test(NAME ${T_NAME} COMMAND ${T_NAME})
    set_tests_properties(${T_NAME} PROPERTIES LABELS ${T_LABEL})
    if(TARGET ${T_LABEL}_tests)
        add_dependencies(${T_LABEL}_tests ${T_NAME})
    endif()
endfunction()
