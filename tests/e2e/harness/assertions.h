/*
 * Turns a fw::Result into a gtest check whose failure message shows the tested expression and its
 * error text; error() is only evaluated when the check fails.
 */
#pragma once

#include <gtest/gtest.h>

// Asserts that a fw::Result holds a value (or success), printing its error text otherwise.
#define E2E_ASSERT_OK(result_expr)                                                  \
    do {                                                                            \
        const auto& e2e_result_ = (result_expr);                                    \
        ASSERT_TRUE(e2e_result_.ok()) << #result_expr << ": " << e2e_result_.error(); \
    } while (false)

// Records the failure and goes on, so unlike the ASSERT form it also works in functions that
// return a value.
#define E2E_EXPECT_OK(result_expr)                                                  \
    do {                                                                            \
        const auto& e2e_result_ = (result_expr);                                    \
        EXPECT_TRUE(e2e_result_.ok()) << #result_expr << ": " << e2e_result_.error(); \
    } while (false)
