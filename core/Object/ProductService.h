#pragma once

namespace Corvane
{

/** A product's own RPC service, which the server keeps and registers beside its standard services
    (ProductBase::CreateProductService).
*/
class ProductService
{
public:
    virtual ~ProductService() = default;
};

} // namespace Corvane
