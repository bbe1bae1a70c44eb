#pragma once

#include <gtest/gtest.h>

#include <stdexcept>
#include <utility>

#include "framework/result.h"

// Asserts that a fw::Result holds a value (or success), printing its error text otherwise.
#define E2E_ASSERT_OK(result_expr)                                                    \
    do {                                                                              \
        const auto& e2e_result_ = (result_expr);                                      \
        ASSERT_TRUE(e2e_result_.ok()) << #result_expr << ": " << e2e_result_.error(); \
    } while (false)

#define E2E_EXPECT_OK(result_expr)                                                    \
    do {                                                                              \
        const auto& e2e_result_ = (result_expr);                                      \
        EXPECT_TRUE(e2e_result_.ok()) << #result_expr << ": " << e2e_result_.error(); \
    } while (false)

namespace e2e {

// The value of a fw::Result, or an exception that carries its error text: for test helpers that
// hand a value back and so cannot ASSERT. GoogleTest reports the exception as the test's failure.
template <class T>
T value_or_throw(fw::Result<T> result) {
    if (!result) throw std::runtime_error(result.error());
    return std::move(result).value();
}

}  // namespace e2e
