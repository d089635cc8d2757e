#pragma once

#include <atomic>
#include <cstdint>

namespace Corvane
{

class BackgroundLoader;
class DynamicObjectPoolManager;
class EditTransactionQueueSet;
class MidiCiDeviceSource;
class ObjectTree;
class ParameterSmoothing;
class ProgressManager;
class SampleBankPreloadSource;
class SystemPreferencesSource;

/** What the object model asks of the engine root it belongs to, beyond the tree's own state: the
    services the root makes and holds for its objects, and the sources the product installs in it.

    The engine root implements it and the composition root hands it to the object tree
    (ObjectTree::GetServices), so that objects, parameters and modulation reach the root's
    services without knowing the engine above them. Each getter answers null while the root has no
    such service, as the root's own getters do.
*/
class ObjectServices
{
public:
    virtual ~ObjectServices() = default;

    /** The rings through which edits reach the model under the edit lock. */
    virtual EditTransactionQueueSet* GetEditTransactionQueueSet() const = 0;

    /** The thread "Background Loader" that loads pool objects. */
    virtual BackgroundLoader* GetBackgroundLoader() const = 0;

    /** The list of idle loaded pool objects, least recently used first. */
    virtual DynamicObjectPoolManager* GetDynamicObjectPoolManager() const = 0;

    /** The server object "Progress" under which the global progress items are listed. */
    virtual ProgressManager* GetProgressManager() const = 0;

    /** The sample-bank manager as the product's preload sees it. */
    virtual SampleBankPreloadSource* GetSampleBankPreloadSource() const = 0;

    /** The MIDI-CI device manager as the product's MIDI-CI replies see it. */
    virtual MidiCiDeviceSource* GetMidiCiDeviceSource() const = 0;

    /** The system preferences as the product sees them. */
    virtual SystemPreferencesSource* GetSystemPreferencesSource() const = 0;

    /** The engine's block counter: one more for every block processed. Objects stamp and compare
        block numbers with it in 32-bit signed differences, so it may wrap.
    */
    virtual const std::atomic<uint32_t>* GetBlockCounter() const = 0;
    virtual uint32_t GetCurrentBlock() const = 0;

    /** True when the calling thread is one of the engine's audio threads, which never wait. */
    virtual bool IsAudioThread() const = 0;

    /** True while the engine processes blocks and is not shutting down. */
    virtual bool IsAudioLive() const = 0;

    /** The engine's parameter smoother; null before the engine starts and after it stops. */
    virtual ParameterSmoothing* GetParameterSmoothing() const = 0;
};

/** The services of the engine root of the tree; null without a tree or before the composition root
    handed them to it.
*/
ObjectServices* ObjectServicesOf(ObjectTree* tree);

} // namespace Corvane
