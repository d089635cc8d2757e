/*
 * Builds the engine root's server and answers client identification and admission from the current
 * product. The constructor adds the root's system meters and progress manager, when present, and
 * the "Current Performance" selector as children. The destructor stops the server, then detaches
 * every child without deleting it. Each product text getter goes through FromProduct and gives an
 * empty string while no product is current.
 */
#include "API/Server/NLKServer.h"

#include "Bank/Performance/Performance.h"
#include "Bank/Performance/PerformanceSelect.h"
#include "Engine/Meters/SystemMeters.h"
#include "Object/Product/ProductBase.h"
#include "Object/Product/ProductService.h"
#include "Object/Progress/ProgressManager.h"

namespace Corvane
{

namespace
{
/** The product's text, or empty without a product. */
template <typename Getter> std::string FromProduct(Getter getter)
{
    const ProductBase* product = ProductBase::GetCurrentProduct();
    return product != nullptr ? getter(*product) : std::string();
}
} // namespace

NLKServer::NLKServer(EngineContext* root)
    : Server(root, "_zelm-synth._tcp")
    , currentPerformanceSelect(std::make_unique<PerformanceSelect>(root, "Current Performance"))
{
    // A null root still gets the selector as its only child.
    if (root != nullptr)
    {
        if (SystemMeters* meters = root->GetSystemMeters())
            AddChild(meters);
        if (ProgressManager* progress = root->GetProgressManager())
            AddChild(progress);
    }
    AddChild(currentPerformanceSelect.get());
}

NLKServer::~NLKServer()
{
    // Stopped while the children stand; they are not the server's to delete.
    Stop();
    DetachChildren(0, GetNumChildren(), false);
}

Object* NLKServer::GetCurrentPerformance()
{
    return currentPerformanceSelect->GetSelectedPerformance();
}

bool NLKServer::AcceptClient(const std::string& name, const std::string& version,
                             std::string& rejectionReason)
{
    ProductBase* product = ProductBase::GetCurrentProduct();
    // With no current product every client is admitted; otherwise the product decides and may fill
    // the rejection reason.
    return product == nullptr || product->AcceptClient(name, version, rejectionReason);
}

void NLKServer::OnServicesRegistered()
{
    // The product's service is registered only when a product is current and it creates a service.
    if (ProductBase* product = ProductBase::GetCurrentProduct())
        if (std::unique_ptr<ProductService> service = product->CreateProductService(this))
            RegisterService(std::move(service));
}

std::string NLKServer::GetProductName()
{
    return FromProduct([](const ProductBase& product) { return product.GetProductName(); });
}

std::string NLKServer::GetProductNameCode()
{
    return FromProduct([](const ProductBase& product) { return product.GetProductNameCode(); });
}

std::string NLKServer::GetProductVersion()
{
    return FromProduct([](const ProductBase& product) { return product.GetProductVersion(); });
}

std::string NLKServer::GetSystemArchitecture()
{
    return FromProduct([](const ProductBase& product) { return product.GetSystemArchitecture(); });
}

std::string NLKServer::GetProductModelName()
{
    return FromProduct([](const ProductBase& product) { return product.GetProductModelName(); });
}

} // namespace Corvane
