#include "common/result.h"

#include <gtest/gtest.h>

using common::Error;
using common::Result;

TEST(Result, ContextChainsOutermostFirst) {
    Result<int> failed = Error("disk full");
    auto wrapped = std::move(failed).context("Failed to create app data directory").context("open store");
    ASSERT_FALSE(wrapped.ok());
    EXPECT_EQ(wrapped.error().message(), "open store");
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
