#pragma once

namespace Corvane
{

class UndoManagerBase;

/** What a performance needs of the server's undo publisher: its undo manager is followed from when
    the performance is made until it goes, so that the publisher tells clients of every change of
    its status and never stays with a manager that has gone. The server implements it and installs
    it in the engine root while it runs, which makes every followed manager join it then and leave
    it when it is taken out; a publisher that goes leaves every manager that joined it.
*/
class UndoStatusPublisher
{
public:
    virtual ~UndoStatusPublisher() = default;

    virtual void Join(UndoManagerBase& manager) = 0;

    /** Nothing when the manager never joined. */
    virtual void Leave(UndoManagerBase& manager) = 0;
};

} // namespace Corvane
