/*
 * Checks how a result carries a value or an error: context added to a failure becomes the new
 * message and pushes the older ones into the causes, while a success ignores it. The last test
 * checks that values and errors taken from temporaries stay alive.
 */
#include "common/result.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using common::Error;
using common::Result;

TEST(Result, ContextChainsOutermostFirst) {
    Result<int> failed = Error("disk full");
    auto wrapped = std::move(failed).context("Failed to create app data directory").context("open store");
    ASSERT_FALSE(wrapped.ok());
    EXPECT_EQ(wrapped.error().message(), "open store");
    // The causes run from the latest context to the original error, and joined() puts the message
    // in front of them.
    EXPECT_EQ(wrapped.error().causes(),
              (std::vector<std::string>{"Failed to create app data directory", "disk full"}));
    EXPECT_EQ(wrapped.error().joined(), "open store: Failed to create app data directory: disk full");
}

TEST(Result, SuccessPassesThroughContext) {
    Result<int> good = 7;
    auto same = std::move(good).context("ignored");
    ASSERT_TRUE(same.ok());
    EXPECT_EQ(*same, 7);
    Result<void> done;
    EXPECT_TRUE(std::move(done).context("ignored").ok());
}

// Taken from a temporary result, the value and the error outlive the result: a loop over
// `f().value()` or a reference to `f().error()` reads what the call returned, not a destroyed copy.
TEST(Result, WhatATemporaryHandsOverLivesOnAfterIt) {
    struct Tracked {
        std::shared_ptr<bool> alive = std::make_shared<bool>(true);
        std::vector<int> items{1, 2, 3};
        Tracked() = default;
        // The new object gets a flag of its own, so destroying the moved-from one does not mark it
        // dead. Declaring this constructor also rules out copying, so the result has to move its
        // value.
        Tracked(Tracked &&other) noexcept
            : alive(std::make_shared<bool>(true)), items(std::move(other.items)) {}
        ~Tracked() { *alive = false; }
        auto begin() const { return items.begin(); }
        auto end() const { return items.end(); }
    };
    auto make = [] { return Result<Tracked>(Tracked()); };

    int sum = 0;
    for (int item : make().value()) sum += item;
    EXPECT_EQ(sum, 6);

    // The reference extends the object's life only if value() on a temporary returns by value; a
    // reference into the result would dangle here.
    const Tracked &by_value = make().value();
    EXPECT_TRUE(*by_value.alive);
    EXPECT_EQ(by_value.items.size(), 3u);
    const Tracked &dereferenced = *make();
    EXPECT_TRUE(*dereferenced.alive);

    const Error &error = Result<Tracked>(Error("disk full")).error();
    EXPECT_EQ(error.message(), "disk full");
    const Error &wrapped = Error("disk full").context("open store");
    EXPECT_EQ(wrapped.joined(), "open store: disk full");
}
