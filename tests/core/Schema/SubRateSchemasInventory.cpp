// Inventory rows of the sub-rate component schemas: modulation routing, mixer signals, modulators,
// step generators, voice components, effects and patches.

#include "SchemaInventory.h"

#include <string>

namespace SchemaTest
{
namespace
{

// Most rows below name this path in their lists, so one constant keeps the spelling identical
// everywhere. These are namespace-scope objects in one translation unit, so they are initialized
// in the order written, before subRateRows reads them.
const std::string PV = "Parameter/ParameterValue.proto";
// Named in the lists of the CommonFxLfo, LFO, Trigger and Modulation rows, of the gate, scale and
// sum process rows, and of the modulation processor row.
const std::string Source = "SubRate/Modulation/ModulationSource.proto";
// Named by the PcmOsc, XvdDamperNoiseOsc and XvdPianoType rows.
const std::string MultiSampleSet = "Bank/PCM/MultiSampleSet.proto";
// Named by the Pitch and VoiceAmp rows; its own row lists only Modulation.proto.
const std::string BuiltIn = "SubRate/Modulation/BuiltInModulation.proto";
// Ends in a slash so it joins a plain subpath directly: Components + "EQ/ThreeBandEQ.proto" gives
// "SubRate/Components/EQ/ThreeBandEQ.proto". Modulators and Rsg are built from it, which works
// only because it is defined above them.
const std::string Components = "SubRate/Components/";
// Gives "SubRate/Components/Modulator/"; every modulator path below starts here, the trigger and
// process files included.
const std::string Modulators = Components + "Modulator/";
// Has no extension, so it is a stem. Processes + ".proto" names ModulationProcess.proto itself,
// while Processes + "Gate.proto" gives ".../ModulationProcess/ModulationProcessGate.proto".
// Offset, Quantize, Scale, Shape, Smooth and Sum are formed the same way.
const std::string Processes = Modulators + "ModulationProcessor/ModulationProcess/ModulationProcess";
// Resolves to "SubRate/Components/Modulator/Trigger.proto". It has a row of its own and is listed
// by the ADSR, EG, LFO, NumberGenerator, OrbikPhysics and rhythmic step generator rows.
const std::string TriggerFile = Modulators + "Trigger.proto";
// Listed by the Modulator, MultiLaneStepSequencer, StepSequencer, ClassicVectorEG and
// WaveSequencer rows. Its own row lists SampleReference.proto, PV and TriggerFile, and carries the
// largest numbers in the table.
const std::string Rsg = Components + "RhythmicStepGenerator/RhythmicStepGenerator.proto";

// clang-format off
const SchemaInventoryRows subRateRows({
    {Components + "CommonFxLfo/CommonFxLfo.proto", MainPackage,
     {"Parameter/Descriptors/BPMParameter/BPMParameterDescriptors.proto", PV, Source}, 1, 0, 0, 0, "", 0},
    {Components + "EQ/ThreeBandEQ.proto", MainPackage, {PV}, 1, 0, 0, 0, "", 0},
    {Components + "Filter/XVDFilter/XVDFilter.proto", MainPackage, {PV}, 1, 0, 0, 0, "", 0},
    {Components + "MidiSync/MidiSync.proto", MainPackage, {PV}, 1, 0, 0, 0, "", 0},
    {Modulators + "EG/ADSR.proto", MainPackage, {PV, TriggerFile}, 1, 0, 2, 2, "", 0},
    {Modulators + "EG/EG.proto", MainPackage, {PV, TriggerFile}, 2, 1, 0, 0, "", 0},
    {Modulators + "KeyTrack/KeyTrack.proto", MainPackage, {PV}, 1, 0, 0, 0, "", 0},
    {Modulators + "KeyTrack/NoteTable.proto", MainPackage, {PV}, 1, 0, 0, 0, "", 0},
    {Modulators + "LFO/LFO.proto", MainPackage,
     {PV, Source, TriggerFile, Components + "MidiSync/MidiSync.proto"}, 1, 0, 3, 3, "", 0},
    {Processes + ".proto", MainPackage,
     {PV, Processes + "Gate.proto", Processes + "Offset.proto", Processes + "Scale.proto",
      Processes + "Shape.proto", Processes + "Smooth.proto", Processes + "Sum.proto",
      Processes + "Quantize.proto"}, 2, 1, 0, 0, "", 0},
    {Processes + "Gate.proto", MainPackage, {Source}, 2, 1, 2, 2, "", 0},
    {Processes + "Offset.proto", MainPackage, {}, 1, 0, 0, 0, "", 0},
    {Processes + "Quantize.proto", MainPackage, {}, 1, 0, 0, 0, "", 0},
    {Processes + "Scale.proto", MainPackage, {Source}, 1, 0, 0, 0, "", 0},
    {Processes + "Shape.proto", MainPackage, {PV}, 1, 0, 1, 1, "", 0},
    {Processes + "Smooth.proto", MainPackage, {}, 1, 0, 0, 0, "", 0},
    {Processes + "Sum.proto", MainPackage, {Source}, 1, 0, 0, 0, "", 0},
    {Modulators + "ModulationProcessor/ModulationProcessor.proto", MainPackage,
     {Source, Processes + ".proto"}, 1, 0, 0, 0, "", 0},
    {Modulators + "Modulator.proto", MainPackage,
     {PV, Modulators + "EG/EG.proto", Modulators + "EG/ADSR.proto", Modulators + "KeyTrack/KeyTrack.proto",
      Modulators + "KeyTrack/NoteTable.proto", Modulators + "LFO/LFO.proto",
      Modulators + "ModulationProcessor/ModulationProcessor.proto",
      Modulators + "MultiLaneStepSequencer/MultiLaneStepSequencer.proto",
      Modulators + "NumberGenerator/NumberGenerator.proto", Modulators + "StepSequencer/StepSequencer.proto",
      Modulators + "VectorEG/ClassicVectorEG.proto", Rsg}, 1, 0, 0, 0, "", 0},
    {Modulators + "MultiLaneStepSequencer/MultiLaneStepSequencer.proto", MainPackage, {PV, Rsg}, 1, 0, 1, 1, "", 0},
    {Modulators + "NumberGenerator/NumberGenerator.proto", MainPackage, {PV, TriggerFile}, 1, 0, 0, 0, "", 0},
    {Modulators + "OrbikPhysics/OrbikPhysics.proto", MainPackage, {PV, TriggerFile}, 1, 0, 2, 2, "", 0},
    {Modulators + "StepSequencer/StepSequencer.proto", MainPackage, {PV, Rsg}, 1, 0, 1, 1, "", 0},
    {TriggerFile, MainPackage, {PV, Source}, 1, 0, 0, 0, "", 0},
    {Modulators + "VectorEG/ClassicVectorEG.proto", MainPackage, {PV, Rsg}, 1, 0, 3, 3, "", 0},
    {Components + "PanOutput/PanOutput.proto", MainPackage,
     {"Parameter/Descriptors/Gain.proto", PV, "Storage/Pan.proto"}, 1, 0, 0, 0, "", 0},
    {Components + "PcmOsc/PcmOsc.proto", MainPackage, {PV, MultiSampleSet}, 1, 0, 0, 0, "", 0},
    {Components + "PitchMod/Pitch.proto", MainPackage,
     {PV, BuiltIn, Components + "PitchMod/Portamento.proto"}, 1, 0, 0, 0, "", 0},
    {Components + "PitchMod/Portamento.proto", MainPackage, {PV}, 1, 0, 1, 1, "", 0},
    {Rsg, MainPackage, {"Bank/PCM/SampleReference.proto", PV, TriggerFile}, 29, 0, 17, 6, "", 0},
    {Components + "VoiceAmp/VoiceAmp.proto", MainPackage, {PV, BuiltIn}, 1, 0, 1, 1, "", 0},
    {Components + "WaveSequencer/WaveSequencer.proto", MainPackage, {PV, Rsg}, 1, 0, 1, 1, "", 0},
    {Components + "XvdDamperNoiseOsc/XvdDamperNoiseOsc.proto", MainPackage, {MultiSampleSet}, 1, 0, 0, 0, "", 0},
    {Components + "XvdPianoType/XvdPianoType.proto", MainPackage,
     {Modulators + "Modulator.proto", Components + "VoiceAmp/VoiceAmp.proto",
      Components + "Filter/XVDFilter/XVDFilter.proto", Modulators + "EG/EG.proto",
      Components + "PcmOsc/PcmOsc.proto", Components + "XvdDamperNoiseOsc/XvdDamperNoiseOsc.proto",
      Components + "PanOutput/PanOutput.proto", MultiSampleSet, PV}, 3, 0, 3, 3, "", 0},
    {"SubRate/Fx/Effect.proto", MainPackage, {}, 1, 0, 1, 1, "", 0},
    {"SubRate/Fx/EffectCommon.proto", MainPackage, {PV}, 1, 0, 0, 0, "", 0},
    {"SubRate/Fx/EffectSkeleton.proto", MainPackage, {"SubRate/Fx/EffectCommon.proto"}, 1, 0, 0, 0, "", 0},
    {"SubRate/Mixer/MixerSignalIdentifier.proto", MainPackage, {}, 1, 0, 1, 1, "", 0},
    {BuiltIn, MainPackage, {"SubRate/Modulation/Modulation.proto"}, 1, 0, 0, 0, "", 0},
    {"SubRate/Modulation/Modulation.proto", MainPackage, {"Parameter/Value.proto", Source}, 2, 0, 0, 0, "", 0},
    {"SubRate/VoiceModels/VoiceModelPatch.proto", MainPackage, {}, 1, 0, 0, 0, "", 0},
});
// clang-format on

} // namespace
} // namespace SchemaTest
