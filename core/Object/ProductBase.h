#pragma once

#include <cstdint>

namespace Corvane
{

/** The description of the concrete instrument product that the framework runs in.

    The framework asks it for the product's capacities and feature switches; every question has a
    default here, and each instrument supplies a subclass that answers differently where it needs to.
    The framework reaches the current product through one process-wide pointer, which the
    constructor sets and the destructor clears. Code that may run without a product checks it for
    null.
*/
class ProductBase
{
public:
    /** Makes this object the current product. */
    ProductBase();

    /** Clears the current product when it is this object. */
    virtual ~ProductBase();

    /** The framework's start-up, once, after its process-wide singletons exist. */
    virtual void Initialise() = 0;

    /** The units of a performance's undo budget. */
    virtual int32_t GetUndoBudget() const;

    /** Whether automation changes of running sounds glide through the engine's parameter smoother;
        off by default.
    */
    virtual bool IsParameterSmoothingEnabled() const;

    /** The current product, or null when none exists. */
    static ProductBase* GetCurrentProduct();

    static constexpr int32_t defaultUndoBudget = 1000;

private:
    ProductBase(const ProductBase&) = delete;
    ProductBase& operator=(const ProductBase&) = delete;
};

} // namespace Corvane
