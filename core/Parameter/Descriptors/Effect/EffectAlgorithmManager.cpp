/*
 * Keeps the registry of effect algorithms: a vector of entries in registration order, whose
 * positions are the list indices, and a map from the 16 id bytes to that index. The singleton is
 * made on first use. When a bypass factory was set before then, the bypass algorithm is registered
 * first and holds index 0, the entry that unknown UUIDs fall back to. Names by algorithm number
 * come from a fixed table apart from the registry.
 */
#include "Parameter/Descriptors/Effect/EffectAlgorithmManager.h"

#include "Object/Storable/Uuid.h"
#include "Object/Threads/ShutdownSingleton.h"

#include <array>
#include <atomic>
#include <cstring>
#include <stdexcept>

namespace Corvane
{

namespace
{

ShutdownSingleton<EffectAlgorithmManager> effectAlgorithmManagerSingleton;

// Set before main by the model's bypass algorithm, and again by the composition root.
std::atomic<EffectAlgorithmManager::BypassFactory> bypassFactory{nullptr};

EffectAlgorithmBase::IdBytes IdBytesOf(const Poco::UUID& uuid)
{
    // The map is keyed by raw bytes, so a UUID is turned into a 16-byte array before lookup; the
    // text BytesOf returns must hold at least 16 bytes for the copy.
    const std::string bytes = Uuid::BytesOf(uuid);
    EffectAlgorithmBase::IdBytes id;
    std::memcpy(id.data(), bytes.data(), id.size());
    return id;
}

// Indexed by the algorithm number; numbers that were never used, or retired, are "Unknown".
constexpr std::array<const char*, 100> algorithmNames = {
    "Off",
    "Reversible Looper",
    "Vinyl Break",
    "Analog Record",
    "Auto Fade Modulation",
    "Auto-Pan",
    "Auto-Pan Delay",
    "Auto Reverse",
    "Bass Amp",
    "Bi-Phase Modulation",
    "Black Chorus/Flanger",
    "Black Phase",
    "Channel Mixer",
    "Modern Chorus",
    "Modern Compressor",
    "BV-7 Vibrato/Chorus",
    "Decimator",
    "Detune",
    "Doppler",
    "Dual Chorus",
    "Dual Phaser",
    "Dyna Compressor",
    "Dynamic Delay",
    "Early Reflections",
    "Ensemble",
    "EP Amp/Cabinet",
    "EP Chorus",
    "Exciter/Enhancer",
    "Expander",
    "Flanger",
    "Frequency Shifter",
    "Gate",
    "Grain Shifter",
    "Graphic EQ",
    "Guitar Amp",
    "Harmonic Chorus",
    "Isolator",
    "Iverb",
    "L/C/R Delay",
    "Limiter",
    "Looper",
    "Mastering Limiter",
    "Mic Model + Pre-amp",
    "Modulation Delay",
    "Multiband Compressor",
    "Multiband Limiter",
    "Multiband Mod. Delay",
    "Multi-Mode Filter",
    "Multitap Chorus/Delay",
    "Multitap Delay",
    "Noise Reduction",
    "Orange Phase",
    "Overb",
    "Overdrive/Wah",
    "Parametric EQ",
    "Modern Phaser",
    "Phaser + Tremolo",
    "Piano Body/Damper",
    "Pitch Shifter",
    "Pitch Shift Mod.",
    "Zandrix Ensemble",
    "Red Compressor",
    "Resonator",
    "Reverb",
    "Reverse Delay",
    "Ring Modulator",
    "BV-7 Rotary Speaker",
    "Scratch",
    "Sequence Delay",
    "Small Phase",
    "Spring Reverb",
    "Stereo Bass Cabinet",
    "Stereo/Cross Delay",
    "Stereo Guitar Cabinet",
    "Sub-Oscillator",
    "Talking Modulator",
    "Tape Echo",
    "Tremolo",
    "Tube Pre-amp",
    "Unknown",
    "Vibrato",
    "Vintage Chorus",
    "Vintage/Custom Wah",
    "Vintage Flanger",
    "Vocoder",
    "Quem Wah",
    "Wah/Auto Wah",
    "Wave Shaper",
    "Distortion",
    "Shimmer Reverb",
    "Unison Ensemble",
    "Space",
    "Unknown",
    "Unknown",
    "Unknown",
    "Unknown",
    "Unknown",
    "Orange Phase V2",
    "Guitar Amp V2",
    "Vintage Distortion",
};

} // namespace

EffectAlgorithmManager* EffectAlgorithmManager::GetInstance()
{
    return effectAlgorithmManagerSingleton.Get([] { return new EffectAlgorithmManager(); });
}

// The factory is read only in the constructor, so setting it after the manager exists changes
// nothing.
void EffectAlgorithmManager::SetBypassFactory(BypassFactory factory)
{
    bypassFactory.store(factory);
}

EffectAlgorithmManager::EffectAlgorithmManager()
{
    if (const BypassFactory factory = bypassFactory.load())
        RegisterAlgorithm(factory());
}

EffectAlgorithmManager::~EffectAlgorithmManager()
{
    effectAlgorithmManagerSingleton.Forget(this);
}

int32_t EffectAlgorithmManager::RegisterAlgorithm(std::unique_ptr<EffectAlgorithmBase> algorithm,
                                                  bool unavailable)
{
    // The index is the size before the push, so algorithms number 0, 1, 2 in registration order.
    const auto index = static_cast<int32_t>(entries.size());
    // The algorithm is read here, before the move below leaves the pointer empty.
    algorithm->SetListIndex(index);
    // emplace keeps an existing key, so a second algorithm with the same id bytes still gets an
    // entry, but the map keeps pointing to the first.
    indexById.emplace(algorithm->GetIdBytes(), index);
    entries.push_back(Entry{std::move(algorithm), unavailable});
    return index;
}

const EffectAlgorithmManager::Entry& EffectAlgorithmManager::GetEntry(int32_t index) const
{
    // A negative index would wrap to a huge size_t, so it is rejected here; at() throws
    // std::out_of_range for an index past the end.
    if (index < 0)
        throw std::out_of_range("effect algorithm index");
    return entries.at(static_cast<size_t>(index));
}

EffectAlgorithmBase* EffectAlgorithmManager::FindAlgorithmByUuid(const Poco::UUID& uuid) const
{
    if (entries.empty())
        throw std::out_of_range("no effect algorithms");
    const auto found = indexById.find(IdBytesOf(uuid));
    // An unknown UUID gets entry 0, which is the bypass algorithm when the constructor registered
    // one.
    const int32_t index = found != indexById.end() ? found->second : 0;
    return entries[static_cast<size_t>(index)].algorithm.get();
}

const char* EffectAlgorithmManager::GetEffectAlgorithmName(int32_t number)
{
    // The name table is indexed by algorithm number, not by list index; -1 or any number from 100
    // on reads as "Unknown".
    if (number < 0 || number >= static_cast<int32_t>(algorithmNames.size()))
        return "Unknown";
    return algorithmNames[static_cast<size_t>(number)];
}

} // namespace Corvane
