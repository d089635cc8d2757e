#pragma once

#include "Object/Threads/DeletedAtShutdown.h"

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

class VoiceModelBase;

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

/** The process-wide list of voice models that a program patch can use, by name and key. The first
    model registered is the "off" model that unknown keys fall back to.

    Models are registered on the set-up path; the list is read without locks afterwards.
*/
class VoiceModelManager : public DeletedAtShutdown
{
public:
    /** The list, created empty on first use. */
    static VoiceModelManager* GetInstance();

    ~VoiceModelManager() override;

    /** Appends a model and returns its index. The name is a static text; a model whose patches
        play multisamples gives its remapper (not owned), the others none. The model object (not
        owned) is what a patch slot of this index asks for its patch; none for a name-only entry.
    */
    int32_t RegisterVoiceModel(const char* name, const Poco::UUID& key,
                               const PatchMultiSampleRemapper* remapper = nullptr,
                               VoiceModelBase* model = nullptr);

    int32_t GetNumVoiceModels() const { return static_cast<int32_t>(models.size()); }

    /** The name of the model at an index; null outside the list. */
    const char* GetVoiceModelName(int32_t index) const;

    /** The key of the model at an index; the null UUID outside the list. */
    Poco::UUID GetVoiceModelKey(int32_t index) const;

    /** The index of the first model of that name, or key; -1 when none. */
    int32_t FindVoiceModelByName(const std::string& name) const;
    int32_t FindVoiceModelByKey(const Poco::UUID& key) const;

    /** The model object at an index; null outside the list and for name-only entries. */
    VoiceModelBase* GetVoiceModel(int32_t index) const;

    /** The remapper of the model at an index; null outside the list and for models without
        multisamples.
    */
    const PatchMultiSampleRemapper* GetPatchMultiSampleRemapper(int32_t index) const;

private:
    VoiceModelManager() = default;

    struct Model
    {
        const char* name;
        Poco::UUID key;
        const PatchMultiSampleRemapper* remapper;
        VoiceModelBase* model;
    };
    std::vector<Model> models;
};

} // namespace Corvane
