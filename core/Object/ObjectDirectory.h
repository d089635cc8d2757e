#pragma once

#include <boost/intrusive_ptr.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace Corvane
{

class Object;

/** Finds the objects of a tree by id or by full path, as counted references, and names the product
    the tree belongs to. The root server object of an engine implements it for the engine's tree;
    the client implements it with remote proxies.
*/
class ObjectDirectory
{
public:
    virtual ~ObjectDirectory();

    /** Empty when no object has the id. */
    virtual boost::intrusive_ptr<Object> FindObjectById(int64_t id) = 0;

    /** Empty when the path resolves to nothing. */
    virtual boost::intrusive_ptr<Object> FindObjectByPath(const std::string& path) = 0;

    /** One entry per path, empty where a path resolves to nothing. */
    virtual void FindObjectsByPaths(const std::vector<std::string>& paths,
                                    std::vector<boost::intrusive_ptr<Object>>& objects) = 0;

    /** The object at the path and every object below it, depth first; nothing when the listing
        would outgrow what one message to a peer holds.
    */
    virtual void FindObjectsUnderPath(const std::string& path,
                                      std::vector<boost::intrusive_ptr<Object>>& objects) = 0;

    virtual std::string GetProductName() = 0;
    virtual std::string GetProductNameCode() = 0;
    virtual std::string GetProductVersion() = 0;
    virtual std::string GetSystemArchitecture() = 0;
    virtual std::string GetProductModelName() = 0;
};

} // namespace Corvane
