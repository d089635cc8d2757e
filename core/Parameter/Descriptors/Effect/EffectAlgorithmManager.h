#pragma once

#include "Object/Threads/DeletedAtShutdown.h"
#include "Parameter/Descriptors/Effect/EffectAlgorithmBase.h"

#include <Poco/UUID.h>

#include <map>
#include <memory>
#include <vector>

namespace Corvane
{

/** The process-wide list of effect algorithms. Entry 0 is the bypass algorithm "Off"; an entry may
    be marked unavailable, so that it stays listed but cannot be chosen.

    Algorithms are registered on the set-up path; the list is read without locks afterwards.
*/
class EffectAlgorithmManager : public DeletedAtShutdown
{
public:
    struct Entry
    {
        std::unique_ptr<EffectAlgorithmBase> algorithm;
        bool unavailable = false;
    };

    /** The list, created on first use with the bypass algorithm. */
    static EffectAlgorithmManager* GetInstance();

    /** Makes the bypass algorithm "Off", whose effect object is the model's and whose DSP is built in
        the engine's slot, so that the model implements it (EffectAlgorithmBypass::Install).
    */
    using BypassFactory = std::unique_ptr<EffectAlgorithmBase> (*)();

    /** Sets what every list made from now on starts with; without it a list starts empty. */
    static void SetBypassFactory(BypassFactory factory);

    ~EffectAlgorithmManager() override;

    /** Appends the algorithm, tells it its index and returns that. */
    int32_t RegisterAlgorithm(std::unique_ptr<EffectAlgorithmBase> algorithm, bool unavailable = false);

    int32_t GetNumAlgorithms() const { return static_cast<int32_t>(entries.size()); }

    /** The entry at an index; std::out_of_range outside the list. */
    const Entry& GetEntry(int32_t index) const;

    /** The first algorithm with these identifier bytes, else the bypass algorithm (so a missing or
        unknown reference reads as "Off"); std::out_of_range when the list is empty.
    */
    EffectAlgorithmBase* FindAlgorithmByUuid(const Poco::UUID& uuid) const;

    /** The name of the algorithm with this number (the item of its factory effect UUID), whether or
        not it is registered; "Unknown" for a number without a name.
    */
    static const char* GetEffectAlgorithmName(int32_t number);

private:
    EffectAlgorithmManager();

    std::vector<Entry> entries;
    std::map<EffectAlgorithmBase::IdBytes, int32_t> indexById; // the first entry of each id
};

} // namespace Corvane
