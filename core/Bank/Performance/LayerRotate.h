#pragma once

#include "Bank/LayerRotate.pb.h"
#include "Object/Storable/StorableServerObject.h"
#include "Parameter/Objects/IntParameter.h"
#include "SubRate/Modulation/Modulators/ModulatorTrigger.h"

#include <array>
#include <cstdint>

namespace Corvane
{

class LayerRotatePerformance;

/** The layers that one note goes to: up to three layer numbers, first the one the rotation is at. */
struct LayerChoice
{
    static constexpr int32_t maxLayers = 3;

    std::array<int32_t, maxLayers> layers{};
    int32_t count = 0;
};

/** Layer rotation ("Layer Rotate"): while it is enabled, each new note of the performance goes not to
    every instrument track but to one to three of them in turn, forward, backward, back and forth or at
    random. Its "Reset" trigger, entering the engine, switching it on, and every note that all
    playable layers take restart the rotation.

    The settings are stored here; the rotation's state lives in the performance's engine slot block
    (RotationState), so that it follows the performance into and out of the engine. SelectLayers,
    ProcessResetTrigger, BeginReset and EndReset run on the engine thread.
*/
class LayerRotate : public StorableServerObject<ZelmProtocolMessage::LayerRotate, ServerObject, false>
{
public:
    enum Direction : int32_t
    {
        Forward = 0,
        Backward = 1,
        ForwardBackward = 2,
        Random = 3
    };

    /** The rotation's area of the performance's engine slot block. */
    struct RotationState
    {
        ModulatorTrigger::TriggerRows triggerState;
        uint8_t reset = 1;
        uint8_t backward = 0;
        int32_t lastLayer = 0;
        uint32_t randomState = 0;
    };

    /** performanceObject: the trigger's sources resolve in its modulation scope. */
    LayerRotate(ServerObject* performanceObject, LayerRotatePerformance& performance, const char* name);

    void WriteToMessage(ZelmProtocolMessage::LayerRotate& message) override;
    void ReadFromMessage(const ZelmProtocolMessage::LayerRotate& message) override;

    //==============================================================================
    /** The performance enters an engine slot: the rotation restarts in the slot's state. */
    void BeginReset(RotationState& slotState);

    /** The performance leaves its slot; the state stays where it is. */
    void EndReset();

    /** Once per block: restarts the rotation when the trigger fires; true when it did. */
    bool ProcessResetTrigger();

    /** The layers for a new note. */
    void SelectLayers(LayerChoice& choice);

    /** Switching "Enable" on in the engine restarts the rotation. */
    void ChildValueChanged(Object* child, ChangeMode changeMode) override;

    //==============================================================================
    int32_t GetNumInstrumentTracks();
    const ModulationSourceData* GetVoiceVector();
    RotationState& GetRotationState() { return *state; }
    bool IsActive() const { return active != 0; }

    BoolParameter& GetEnableParameter() { return enable; }
    IntParameter& GetDirectionParameter() { return direction; }
    IntParameter& GetLayersPerNoteParameter() { return layersPerNote; }
    ModulatorTrigger& GetResetTrigger() { return resetTrigger; }

    /** The model has at most 16 instrument tracks. */
    static constexpr int32_t maxCandidates = 16;

private:
    LayerRotatePerformance& performance;
    uint8_t active = 0;
    RotationState idleState;
    RotationState* state = &idleState;

    BoolParameter enable;
    IntParameter direction;
    IntParameter layersPerNote;
    ModulatorTrigger resetTrigger;
};

} // namespace Corvane
