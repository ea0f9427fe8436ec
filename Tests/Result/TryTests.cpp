/*
 * Checks that VM_TRY unwraps each successful Result, including a move-only unique_ptr. On the
 * first error it returns that error unchanged from the enclosing function, so later steps never
 * run, and Steps counts its calls to prove both. A last test checks that value_or yields the value
 * on success and the fallback otherwise.
 */
#include "Result/Result.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using Text = Result<std::string, int>;

// Each step counts its calls: VM_TRY must evaluate its expression once, and stop at the first failure.
struct Steps {
    int calls = 0;
    Result<std::unique_ptr<int>, int> number(int v) {
        ++calls;
        if (v < 0) return v;
        return std::make_unique<int>(v);
    }
    Result<void, int> check(bool fine) {
        ++calls;
        // 7 differs from the negative values the number steps fail with, so each expected error
        // shows which step stopped the run.
        if (!fine) return 7;
        return {};
    }
    Text run(int a, bool fine, int b) {
        const std::unique_ptr<int> x = VM_TRY(number(a));  // a move-only value, taken out
        VM_TRY(check(fine));
        const auto y = VM_TRY(number(b));
        return std::to_string(*x + *y);
    }
};

TEST(Try, YieldsEachValueAndReturnsTheFirstError) {
    struct Case {
        int a;
        bool fine;
        int b;
        Text want;
        int calls;
    } const cases[] = {
        {2, true, 3, std::string("5"), 3},
        {-1, true, 3, -1, 1},
        {2, false, 3, 7, 2},
        {2, true, -4, -4, 3},
    };
    for (const Case& c : cases) {
        Steps steps;
        EXPECT_EQ(steps.run(c.a, c.fine, c.b), c.want) << c.a << " " << c.fine << " " << c.b;
        EXPECT_EQ(steps.calls, c.calls);
    }
}

TEST(Try, ValueOrGivesTheFallbackOnlyOnFailure) {
    EXPECT_EQ(Text(std::string("kept")).value_or("fallback"), "kept");
    EXPECT_EQ(Text(3).value_or("fallback"), "fallback");
}

}  // namespace
