#pragma once

#include "API/Server/Server.h"

#include <memory>

namespace Corvane
{

class PerformanceSelect;
class ProductBase;

/** The engine root's server: the root of the tree that clients browse, with the root's "Progress"
    list and "Current Performance", the performance that plays, as its children. It answers the
    identification and the admission of clients from the product, and registers the product's own
    service beside the standard ones.
*/
class NLKServer : public Server
{
public:
    explicit NLKServer(EngineContext* root);
    ~NLKServer() override;

    std::string GetApiName() override { return "Corvane Development"; }
    int32_t GetApiVersion() override { return 1; }
    bool AcceptClient(const std::string& name, const std::string& version,
                      std::string& rejectionReason) override;
    void OnServicesRegistered() override;

    std::string GetProductName() override;
    std::string GetProductNameCode() override;
    std::string GetProductVersion() override;
    std::string GetSystemArchitecture() override;
    std::string GetProductModelName() override;

    /** "Current Performance". */
    PerformanceSelect& GetCurrentPerformanceSelect() { return *currentPerformanceSelect; }

protected:
    /** The performance that "Current Performance" holds. */
    Object* GetCurrentPerformance() override;

private:
    std::unique_ptr<PerformanceSelect> currentPerformanceSelect;
};

} // namespace Corvane
