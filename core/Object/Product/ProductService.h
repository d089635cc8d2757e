#pragma once

namespace zmqrpc
{
class service;
}

namespace Corvane
{

/** A product's own RPC service, which the server keeps and registers beside its standard services
    (ProductBase::CreateProductService).
*/
class ProductService
{
public:
    virtual ~ProductService() = default;

    /** The service that the server registers under its descriptor's short name; the product's
        service object keeps it for as long as it lives.
    */
    virtual zmqrpc::service& GetService() = 0;
};

} // namespace Corvane
