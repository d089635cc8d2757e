/*
 * Holds the process-wide current-product pointer and two default answers of the base product.
 */
#include "Object/ProductBase.h"

#include <atomic>

namespace Corvane
{

namespace
{

std::atomic<ProductBase*> currentProduct{nullptr};

} // namespace

ProductBase::ProductBase()
{
    currentProduct.store(this);
}

ProductBase::~ProductBase()
{
    ProductBase* self = this;
    // Clears only if the pointer still names this object, so a product constructed later stays
    // current.
    currentProduct.compare_exchange_strong(self, nullptr);
}

int32_t ProductBase::GetUndoBudget() const
{
    return defaultUndoBudget;
}

bool ProductBase::IsParameterSmoothingEnabled() const
{
    return false;
}

ProductBase* ProductBase::GetCurrentProduct()
{
    return currentProduct.load();
}

} // namespace Corvane
