#include "SoundModelInputs.h"

#include "OutsideInputParsers.h"
#include "SoundModel.h"

#include "MIDI/Message/MidiMessage.h"
#include "Object/Files/CodedStreamInput.h"
#include "SubRate/Modulation/Modulators/DynamicCommonModulator.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace HostileInputs
{
namespace
{
EngineContext* Context()
{
    return SoundModelEngine().GetContextPointer();
}

/** The object's stored form; aborts when it cannot be stored. */
template <typename Storable> std::string Store(Storable& object)
{
    std::string stored;
    Require(object.WriteToBuffer(stored), "what was read stores");
    return stored;
}

/** Reads the input into a fresh object and stores it, then reads that into another fresh object:
    it stores the same. Fresh objects come from make(), which gives what is stored through at(made).
*/
template <typename Make, typename At> void RequireStableStoredForm(std::string_view input, Make make, At at)
{
    auto first = make();
    if (!at(*first).ReadFromBuffer(std::string(input)))
        return;
    const std::string stored = Store(at(*first));
    auto second = make();
    Require(at(*second).ReadFromBuffer(stored), "a stored form reads");
    Require(Store(at(*second)) == stored, "a second save is the first");
}

template <typename Object> Object& Itself(Object& object)
{
    return object;
}

/** A performance or a program with one modulator slot in its list. */
template <typename Owner> struct SlotOwner
{
    template <typename... Arguments>
    explicit SlotOwner(Arguments... arguments)
        : owner(arguments...)
    {
        owner.GetModulatorList().CreateChild(-1, 1, ServerObject::directChangeMode);
    }

    DynamicCommonModulator& Slot() { return *owner.GetModulatorList().GetSlot(0); }

    Owner owner;
};

/** The generator under a performance, whose modulation scope serves its trigger. */
struct PlacedGenerator
{
    PlacedGenerator() { performance.AddChild(&generator); }
    ~PlacedGenerator() { performance.RemoveChildren(performance.IndexOfChild(&generator), 1, false); }

    Performance performance{Context()};
    EveryLaneGenerator generator;
};

/** The stored form of a generator is a part of its owner's: it reads and writes it as a message. */
struct StoredGenerator
{
    bool ReadFromBuffer(const std::string& buffer)
    {
        ZelmProtocolMessage::RhythmicStepGenerator message;
        if (!message.ParseFromString(buffer))
            return false;
        placed.generator.ReadGeneratorFromMessage(message);
        return true;
    }

    bool WriteToBuffer(std::string& buffer)
    {
        ZelmProtocolMessage::RhythmicStepGenerator message;
        placed.generator.WriteGeneratorToMessage(message);
        return message.SerializeToString(&buffer);
    }

    PlacedGenerator placed;
};

MidiMessageContext ContextOf(uint8_t flags)
{
    MidiMessageContext context;
    const int32_t origin = flags >> 1 & 3;
    context.origin = origin == 3 ? MidiMessageContext::ownKeyboard : origin;
    context.localOff = origin == 3 ? 1 : 0;
    return context;
}

/** The transition manager's block phases for a performance in slot 0, with its pending reload every
    twenty blocks (about 20 ms).
*/
void RunPhases(Performance& performance, uint32_t block)
{
    performance.BeginBlock();
    if (performance.GetState() > ZqjStateMachine::idle)
    {
        performance.ProcessBlock();
        performance.MixBlock();
    }
    if (block % 20 == 0)
        performance.ProcessPendingReload();
}
} // namespace

//==============================================================================
void PerformanceStoredForm(std::string_view input)
{
    RequireStableStoredForm(
        input, [] { return std::make_unique<Performance>(Context()); }, Itself<Performance>);
}

void ProgramStoredForm(std::string_view input)
{
    RequireStableStoredForm(
        input, [] { return std::make_unique<Program>("Program", Context(), nullptr); }, Itself<Program>);
}

void StepGeneratorStoredForm(std::string_view input)
{
    RequireStableStoredForm(
        input, [] { return std::make_unique<StoredGenerator>(); }, Itself<StoredGenerator>);
}

void ModulatorStoredForm(std::string_view input)
{
    const auto slotOf = [](auto& made) -> DynamicCommonModulator& { return made.Slot(); };
    RequireStableStoredForm(
        input, [] { return std::make_unique<SlotOwner<Performance>>(Context()); }, slotOf);
    RequireStableStoredForm(
        input, [] { return std::make_unique<SlotOwner<Program>>("Program", Context(), nullptr); }, slotOf);
}

//==============================================================================
void PerformanceMidi(std::string_view input)
{
    EngineTesting::TestEngine& engine = SoundModelEngine();
    CodedStreamInput stream;
    Require(stream.OpenMemory(input.data(), static_cast<int>(input.size())), "memory opens");
    auto performance = std::make_unique<Performance>(Context());
    if (!performance->ReadFromStream(stream))
    {
        performance = std::make_unique<Performance>(Context());
        performance->RecallDefaultSettings();
        Require(stream.OpenMemory(input.data(), static_cast<int>(input.size())), "memory opens");
    }

    performance->AttachToEngine(0, false);
    engine.eachBlock = [&performance, &engine] { RunPhases(*performance, engine.GetCurrentBlock()); };
    std::array<uint8_t, 2> frame{};
    std::vector<uint8_t> bytes;
    while (stream.ReadRaw(frame.data(), static_cast<int>(frame.size())))
    {
        const uint8_t flags = frame[0];
        bytes.resize(frame[1]);
        if (!bytes.empty() && !stream.ReadRaw(bytes.data(), static_cast<int>(bytes.size())))
            break;
        const MidiMessage message(bytes.data(), static_cast<int32_t>(bytes.size()));
        if ((flags & 1) != 0)
            performance->HandleMidiMessage(bytes.data(), bytes.size());
        else
            performance->HandleMidiMessage(ContextOf(flags), message, (flags & 8) != 0);
        engine.RunBlocks(flags >> 4);
    }

    // A chord held on the global channel as the performance leaves the engine and goes.
    for (const uint8_t key : {60, 64, 67})
    {
        const std::array<uint8_t, 3> noteOn{0x90, key, 100};
        performance->HandleMidiMessage(MidiMessageContext(), MidiMessage(noteOn.data(), 3), false);
    }
    engine.RunBlocks(1);
    performance->DetachFromEngine();
    engine.eachBlock = nullptr;
    // As the model's own owners let a performance go: the engine's edit transactions look objects up
    // under the edit lock.
    EngineContext::EditLock lock(engine.GetContext());
    performance.reset();
}

} // namespace HostileInputs
