// Writes the seeds of the sound model's fuzz targets with the model's own writers: a default and a
// rich performance, a default and a rich program, step generators with every lane kind, a modulator
// slot of every kind, and a MIDI sequence into the rich performance. Run it after a change of a stored
// form and commit what it wrote:
//
//     build/debug/tests/support/HostileInputs/write_sound_model_seeds [folder, the corpus by default]

#include "SeedFiles.h"
#include "SoundModel.h"
#include "SoundModelInputs.h"

#include "Object/Files/CodedStreamOutput.h"
#include "SubRate/Modulation/Modulators/DynamicCommonModulator.h"

#include <google/protobuf/stubs/common.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace Corvane;
using namespace HostileInputs;

namespace
{

template <typename Storable>
bool SaveStored(const SeedFolder& seeds, const std::string& name, Storable& object)
{
    std::string bytes;
    return object.WriteToBuffer(bytes) && seeds.Save(name, bytes);
}

/** A frame of the MIDI sequence: the flags, the length and the bytes. */
void Frame(std::string& frames, const std::vector<uint8_t>& bytes, int32_t blocksAfter = 1,
           bool toChannelValues = false, int32_t origin = MidiMessageContext::ownKeyboard)
{
    frames.push_back(static_cast<char>(MidiFrameFlags(toChannelValues, origin, false, blocksAfter)));
    frames.push_back(static_cast<char>(bytes.size()));
    frames.append(bytes.begin(), bytes.end());
}

/** Notes, controllers, the damper, bends, pressure, a program change, SysEx and clock, from the own
    keyboard and from outside, some to the live channel values; keys stay held at the end.
*/
std::string MidiFrames()
{
    std::string frames;
    Frame(frames, {0x90, 60, 100});
    Frame(frames, {0x90, 64, 90}, 2);
    Frame(frames, {0xB0, 64, 127});
    Frame(frames, {0x80, 60, 0});
    Frame(frames, {0xB0, 1, 80}, 3, true);
    Frame(frames, {0xE0, 0, 96}, 1, true);
    Frame(frames, {0xD0, 70}, 1, true);
    Frame(frames, {0xA0, 64, 50});
    Frame(frames, {0xB0, 64, 0}, 2);
    Frame(frames, {0x91, 48, 110}, 1, false, MidiMessageContext::externalOtherChannel);
    Frame(frames, {0x90, 72, 100}, 1, false, MidiMessageContext::externalGlobalChannel);
    Frame(frames, {0xB0, 7, 100}, 1, false, MidiMessageContext::externalGlobalChannel);
    Frame(frames, {0xC0, 5});
    Frame(frames, {0xF0, 0x7F, 0x7F, 0x04, 0x01, 0x00, 0x40, 0xF7}, 2);
    Frame(frames, {0xF8}, 1);
    Frame(frames, {0xB0, 123, 0}, 4);
    Frame(frames, {0x90, 62, 100}, 2);
    Frame(frames, {0x90, 65, 0}, 1);
    return frames;
}

bool WriteSeeds(const SeedFolder& seeds)
{
    EngineContext* context = SoundModelEngine().GetContextPointer();
    bool written = true;

    Performance defaultPerformance(context);
    defaultPerformance.RecallDefaultSettings();
    written &= SaveStored(seeds, "performance-default.bin", defaultPerformance);
    Performance richPerformance(context);
    FillPerformance(richPerformance);
    written &= SaveStored(seeds, "performance-rich.bin", richPerformance);

    Program defaultProgram("Program", context, nullptr);
    written &= SaveStored(seeds, "program-default.bin", defaultProgram);
    Program richProgram("Program", context, nullptr);
    FillProgram(richProgram);
    written &= SaveStored(seeds, "program-rich.bin", richProgram);

    int32_t group = 0;
    for (const auto& kinds : GetLaneKindGroups())
    {
        EveryLaneGenerator generator;
        richPerformance.AddChild(&generator);
        AddLanesAndSteps(generator, kinds);
        ZelmProtocolMessage::RhythmicStepGenerator message;
        generator.WriteGeneratorToMessage(message);
        richPerformance.RemoveChildren(richPerformance.IndexOfChild(&generator), 1, false);
        written &= seeds.Save("step-generator-lanes-" + std::to_string(++group) + ".bin",
                              message.SerializeAsString());
    }

    CommonModulatorList& modulators = richPerformance.GetModulatorList();
    for (int32_t i = 0; i < modulators.GetNumChildren(); ++i)
        written &= SaveStored(seeds, "modulator-" + std::to_string(i) + ".bin", *modulators.GetSlot(i));

    std::ofstream out(seeds.path / "midi-sequence.bin", std::ios::binary | std::ios::trunc);
    CodedStreamOutput sequence;
    sequence.AttachStream(&out);
    richPerformance.WriteToStream(sequence);
    const std::string frames = MidiFrames();
    written &= sequence.WriteRaw(frames.data(), static_cast<int>(frames.size())) && sequence.Close();
    return written;
}

} // namespace

int main(int argc, char** argv)
{
    GOOGLE_PROTOBUF_VERIFY_VERSION;
    return WriteSeeds(SeedFolder(argc, argv)) ? 0 : 1;
}
