#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "harness/sandbox.h"

namespace e2e {

// A fresh sandbox for every test, kept (with its logs and screenshots) when the test failed.
class SandboxTest : public ::testing::Test {
  protected:
    void SetUp() override {
        auto created = Sandbox::create();
        ASSERT_TRUE(created.ok()) << created.error();
        m_sandbox = std::move(*created);
    }
    void TearDown() override {
        if (HasFailure() && m_sandbox) m_sandbox->keep();
    }

    std::unique_ptr<Sandbox> m_sandbox;
};

}  // namespace e2e
