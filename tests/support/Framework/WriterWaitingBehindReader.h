#pragma once

// A thread that holds the shared side of an edit lock, with a writer of another thread announced
// behind it: the writer waits for that hold, and new readers wait for the writer, so what the holder
// does then must not ask for the lock again. The interleaving is made, not hoped for: the holder goes
// on only once a writer is announced.

#include "HangGuard.h"
#include "Object/ObjectTree.h"

#include <chrono>
#include <functional>
#include <thread>

namespace ObjectTesting
{

/** Runs whileHolding on a thread of its own that holds the shared side of tree's edit lock, once a
    writer on a further thread has announced itself; returns after the writer has had the lock.
*/
inline void RunReadingWithAWriterWaiting(Corvane::ObjectTree& tree, const char* what,
                                         const std::function<void()>& whileHolding)
{
    std::thread writer;
    RunOrAbortOnHang(what,
                     [&]
                     {
                         const Corvane::ObjectTree::EditReadLock reading(tree);
                         writer = std::thread([&] { const Corvane::ObjectTree::EditLock editing(tree); });
                         const auto giveUpAt = std::chrono::steady_clock::now() + std::chrono::minutes(1);
                         while (!tree.IsEditWriterActive() && std::chrono::steady_clock::now() < giveUpAt)
                             std::this_thread::yield();
                         whileHolding();
                     });
    writer.join();
}

} // namespace ObjectTesting
