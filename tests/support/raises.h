// Whether an action raises one of the system's errors, of the given class and with
// exactly the given message: EXPECT_TRUE(Raises<EInOutError>(action, "File not found")).
#pragma once

#include <gtest/gtest.h>

#include <string_view>

#include "textio/errors.h"

namespace tessary::testing {

template <class Error, class Action>
::testing::AssertionResult Raises(Action&& action, std::string_view message) {
    try {
        action();
    } catch (const Exception& error) {
        if (dynamic_cast<const Error*>(&error) == nullptr) {
            return ::testing::AssertionFailure() << "raised another class, with \"" << error.Message() << "\"";
        }
        if (error.Message() != message) {
            return ::testing::AssertionFailure() << "raised \"" << error.Message() << "\" instead of \"" << message << "\"";
        }
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "raised nothing";
}

}  // namespace tessary::testing
