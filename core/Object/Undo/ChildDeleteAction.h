#pragma once

#include "Object/Undo/ChildActionBase.h"

#include <boost/intrusive_ptr.hpp>

#include <string>
#include <vector>

namespace Corvane
{

class Object;
class ServerObject;

/** Deletes a run of children of one parent, keeping each child's serialised form for undo. When a
    child cannot be serialised, the whole state of the nearest storable ancestor is kept instead and
    undo reads it back.

    Children are deleted only once their state is kept: a deletion that cannot be undone does not
    happen, and one that happened is reported as done.
*/
class ChildDeleteAction : public ChildActionBase
{
public:
    ChildDeleteAction(ServerObject* parent, int32_t index, int32_t count);

    bool Perform() override;
    bool Undo() override;

    /** The parent found by its path, or null. */
    boost::intrusive_ptr<Object> FindParent();

    const std::string& GetAncestorPath() const { return ancestorPath; }
    const std::vector<std::string>& GetBuffers() const { return buffers; }

private:
    bool SaveChildren(ServerObject* parent);
    bool SaveAncestor(ServerObject* parent);

    std::string ancestorPath;
    std::vector<std::string> buffers;
};

} // namespace Corvane
