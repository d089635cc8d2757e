#include "Engine/ContextManager.h"

#include "ModelTesting.h"

#include <gtest/gtest.h>

#include <atomic>

using namespace Corvane;

TEST(ContextManagerTests, TheLastEngineToGoMarksTheProductsDataUnloaded)
{
    ModelTesting::TestProduct product;
    const std::atomic<bool> notCancelled{false};
    auto first = ModelTesting::MakeEngineContext();
    product.PreloadData(first.get(), notCancelled);
    ASSERT_TRUE(product.IsDataLoaded());

    ModelTesting::MakeEngineContext().reset();
    EXPECT_TRUE(product.IsDataLoaded()) << "another engine still runs";
    ContextManager::GetInstance()->Unregister(nullptr);
    EXPECT_TRUE(product.IsDataLoaded()) << "an unknown context changes nothing";

    first.reset();
    EXPECT_FALSE(product.IsDataLoaded());
}
