#pragma once

namespace Corvane
{

class ObjectTree;
class PcmMemoryPool;
class SampleBankManager;
class StreamingManager;

/** The sample services of one engine root, kept by the composition root and installed in the root's
    tree, where the layers that play and manage samples find them through SampleServicesOf.
*/
class SampleServices
{
public:
    virtual ~SampleServices() = default;

    /** The engine's open sample banks. */
    virtual SampleBankManager* GetSampleBankManager() const = 0;

    /** The region that sample-bank preloads and start caches take their memory from; it reclaims
        memory by unloading the least recently used idle pool objects.
    */
    virtual PcmMemoryPool* GetPcmMemoryPool() const = 0;

    /** The "Streaming" thread's buffers; the audio thread manager starts and stops it. */
    virtual StreamingManager* GetStreamingManager() const = 0;
};

/** The sample services of the tree's engine root; null without a tree or before they are installed. */
SampleServices* SampleServicesOf(ObjectTree* tree);

/** The services' members, each null where there are no services. */
SampleBankManager* SampleBankManagerOf(ObjectTree* tree);
PcmMemoryPool* PcmMemoryPoolOf(ObjectTree* tree);
StreamingManager* StreamingManagerOf(ObjectTree* tree);

} // namespace Corvane
