#pragma once

#include "Object/Threads/DeletedAtShutdown.h"
#include "Parameter/Descriptors/Voice/RegisteredVoiceModel.h"

#include <Poco/UUID.h>

#include <map>
#include <string>
#include <vector>

namespace ZelmProtocolMessage
{
class MultiSampleSet;
} // namespace ZelmProtocolMessage

namespace Corvane
{

class ObjectTree;

/** What a voice model that plays multisamples does with the references inside its own stored
    patch data, so that stored programs can follow multisamples that were replaced and list them.
*/
class PatchMultiSampleRemapper
{
public:
    virtual ~PatchMultiSampleRemapper() = default;

    /** Rewrites the references of the patch data through the table in place, appending one log
        line per reference; returns how many references changed.
    */
    virtual int32_t RemapPatchMultiSamples(std::string& data, const std::map<Poco::UUID, Poco::UUID>& table,
                                           std::string& log) const = 0;

    /** Copies of the multisample sets that the patch data plays, in the model's order; none when
        the data holds none or cannot be read.
    */
    virtual std::vector<ZelmProtocolMessage::MultiSampleSet>
    GetPatchMultiSampleSets(const std::string& data) const = 0;
};

/** The process-wide list of voice models that a program patch can use, by display name, type
    number and key, and the most memory any of them needs for its voices and patch slots, so that
    that memory is allocated once for every model. Entry 0 is the model "Off", which the list gets
    when it is told of its first engine root; it has the empty key, and keys that name no model find
    it, so a patch of a model this build does not have becomes an off patch.

    Models are registered on the set-up path; the list is read without locks afterwards.
*/
class VoiceModelManager : public DeletedAtShutdown
{
public:
    /** The list, created empty on first use. */
    static VoiceModelManager* GetInstance();

    ~VoiceModelManager() override;

    /** Appends a model, tells it its index and returns that. The name is a static text, the model's
        display name; a model whose patches play multisamples gives its remapper (not owned), the
        others none. The model object (not owned) is what a patch slot of this index asks for its
        patch; none for a name-only entry. The largest memory sizes take the model's where larger.
    */
    int32_t RegisterVoiceModel(const char* name, const Poco::UUID& key,
                               const PatchMultiSampleRemapper* remapper = nullptr,
                               RegisteredVoiceModel* model = nullptr);

    /** An engine root was built: the first one gives the list its "Off" entry at index 0 (the
        entries registered before it move up by one), then every model is told of the root in index
        order.
    */
    void NotifyEngineRootCreated(ObjectTree* objectTree);

    int32_t GetNumVoiceModels() const { return static_cast<int32_t>(models.size()); }

    /** The name of the model at an index; null outside the list. */
    const char* GetVoiceModelName(int32_t index) const;

    /** The key of the model at an index; the null UUID outside the list. */
    Poco::UUID GetVoiceModelKey(int32_t index) const;

    /** The index of the first model from 1 on whose name is exactly the text; 0, the off model,
        when none is: "Off" itself is not searched for.
    */
    int32_t FindIndexByDisplayName(const std::string& text) const;

    /** The index of the first model from 1 on of the type number; 0 when none is. */
    int32_t FindIndexByType(int32_t type) const;

    /** The index of the first model with the key; 0, the off model, when none has it. */
    int32_t FindVoiceModel(const Poco::UUID& key) const;

    /** The model object at an index; null outside the list and for name-only entries. */
    RegisteredVoiceModel* GetVoiceModel(int32_t index) const;

    /** The remapper of the model at an index; null outside the list and for models without
        multisamples.
    */
    const PatchMultiSampleRemapper* GetPatchMultiSampleRemapper(int32_t index) const;

    //==============================================================================
    /** The largest sizes of any model: its three voice sizes (modulator buffer, voice-model memory,
        model state) and its two patch-slot sizes (slot info, slot state), in bytes.
    */
    int32_t GetModulatorBufferSize() const { return modulatorBufferSize; }
    int32_t GetVoiceModelMemorySize() const { return voiceModelMemorySize; }
    int32_t GetModelStateSize() const { return modelStateSize; }
    int32_t GetSlotInfoSize() const { return slotInfoSize; }
    int32_t GetSlotStateSize() const { return slotStateSize; }

private:
    VoiceModelManager() = default;

    struct Model
    {
        const char* name;
        Poco::UUID key;
        const PatchMultiSampleRemapper* remapper;
        RegisteredVoiceModel* model;
    };
    std::vector<Model> models;
    bool offRegistered = false;

    int32_t modulatorBufferSize = 0;
    int32_t voiceModelMemorySize = 0;
    int32_t modelStateSize = 0;
    int32_t slotInfoSize = 0;
    int32_t slotStateSize = 0;
};

} // namespace Corvane
