#pragma once

#include "Object/DatabaseObject.h"
#include "Object/DynamicTypedObject.h"
#include "Object/Storable/StorableServerObject.h"
#include "Parameter/Objects/IntParameter.h"
#include "Parameter/Objects/StringParameter.h"
#include "SubRate/Components/Modulator/OrbikPhysics/OrbikPhysics.pb.h"
#include "SubRate/Components/Modulator/OrbikPhysics/OrbikPhysicsSubRateParams.h"
#include "SubRate/Modulation/Modulators/ModulatorWithTriggerBase.h"

#include <array>

namespace Corvane
{

class MidiMessage;

/** "Orbik Physics": a ball on a square field, 0 to 100 on both axes. The field tilts, a gravity
    point attracts or repels the ball along one of four distance contours, friction slows it, the
    four edges reflect it with their own strength (or let it pass to the opposite side), a trigger
    launches it, and it can be held or steered from outside by MIDI controllers or a touch surface.
    Its outputs are the position as bipolar X and Y, the distance from the centre and the angle,
    each smoothed by a lag time.

    The performance owns one, keeps its block and processes it once per block. The object holds
    the settings; the ball lives in the block. It is also a sound-database object (data type 18).
*/
class OrbikPhysics
    : public StorableServerObject<ZelmProtocolMessage::OrbikPhysics,
                                  DatabaseObject<ModulatorWithTriggerBase<OrbikPhysicsSubRateParams>>, false>
{
public:
    /** Where the owner keeps the physics block, and whether the owner runs in the engine. */
    class BlockHolder
    {
    public:
        virtual ~BlockHolder() = default;

        /** The block the engine processes, or null while there is none. */
        virtual OrbikPhysicsSubRateParams* GetPhysicsBlock() = 0;
    };

    /** A touch surface's report: touch on or off, the position 0 to 1 and the velocity. */
    struct TouchState
    {
        uint8_t touch = 0;
        float x = 0.0f;
        float y = 0.0f;
        float velocityX = 0.0f;
        float velocityY = 0.0f;
    };

    /** The gravity contours. */
    enum Contour
    {
        contourGravity = 0,
        contourLinear = 1,
        contourShallow = 2,
        contourSteep = 3,
        numContours = 4
    };

    static constexpr int32_t contourTableSize = 128;

    /** The protocols of "Orbik Physics CC Assignment": 0 "None" to 5 "18-19 + SysEx". */
    static constexpr int32_t numMidiProtocols = 6;

    /** The controller roles of a protocol, in the order of its controller numbers. */
    enum ControllerRole
    {
        roleXHigh,
        roleYHigh,
        roleTouch,
        roleXLow,
        roleYLow,
        roleVelocityXHigh,
        roleVelocityXLow,
        roleVelocityYHigh,
        roleVelocityYLow,
        numControllerRoles
    };

    /** owner: serves the trigger and the modulated parameters (its modulation scope) and the engine;
        enablePhysics: the initial "Enable Physics", on exactly when the product has a physics
        modulator; holder: where the owner keeps the block, for the recentring when physics goes off.
    */
    OrbikPhysics(ServerObject* owner, int32_t updateInterval, bool enablePhysics,
                 const ModulatorTrigger::Descriptors& triggerDescriptors, BlockHolder* holder = nullptr);

    std::string GetTypeName() override;

    /** 2 ("LFO"). */
    int32_t GetCategory() override;
    int32_t GetFixedCost() override;

    /** " X", " Y", " R", " Theta". */
    std::string GetOutputName(int32_t outputIndex) override;

    /** {18, 0}: stored in the sound database as "Orbik Physics". */
    const int32_t* GetDatabaseTypes() override;

    /** The owner's scope, so that the parameters' modulations resolve there. */
    ModulationContext* GetModulationScope() override;
    ObjectTree* GetObjectTree() override;

    /** One block of the ball; the lane mask is not used. Nothing while the object is paused. */
    void Process(const ModulationSourceData* data, ModulatorBaseSubRateParams* params,
                 const IntLanes& laneMask) override;

    /** Launches the ball: from the launch point, in the launch direction, with the launch force. */
    void OnTrigger(const ModulationSourceData* data, OrbikPhysicsSubRateParams* params,
                   int32_t lane) override;

    /** Steers the ball by a control change of the controllers that the "Orbik Physics CC
        Assignment" preference selects; anything else is ignored.
    */
    void HandleMidiController(OrbikPhysicsSubRateParams& block, const MidiMessage& message);

    /** Steers the ball from a touch surface: held while touched, placed and moving as reported. */
    void SetTouchState(OrbikPhysicsSubRateParams& block, const TouchState& touch);

    void WriteToMessage(ZelmProtocolMessage::OrbikPhysics& message) override;
    void ReadFromMessage(const ZelmProtocolMessage::OrbikPhysics& message) override;

    /** Edits from threads that may not change the running engine pause the object around them. */
    void PerformEdit(const std::function<void()>& edit) override;
    bool CanModifyDirectly() override;

    /** The table value of a contour at a distance index (0 to 127). */
    static float GetContourValue(int32_t contour, int32_t index);

    /** The controller numbers of a protocol in role order; -1 where it has none. */
    static const std::array<int32_t, numControllerRoles>& GetControllerNumbers(int32_t protocol);

    int32_t GetPauseCount() const { return pauser.pauseCount.load(); }

    StringParameter& GetNameParameter() { return name; }
    IntParameter& GetXTiltParameter() { return xTilt; }
    IntParameter& GetYTiltParameter() { return yTilt; }
    IntParameter& GetGravityPointXParameter() { return gravityPointX; }
    IntParameter& GetGravityPointYParameter() { return gravityPointY; }
    IntParameter& GetInverseGravityStrengthParameter() { return inverseGravityStrength; }
    IntParameter& GetGravityContourParameter() { return gravityContour; }
    IntParameter& GetFrictionParameter() { return friction; }
    IntParameter& GetEdgeReflectionTopParameter() { return edgeReflectionTop; }
    IntParameter& GetEdgeReflectionBottomParameter() { return edgeReflectionBottom; }
    IntParameter& GetEdgeReflectionLeftParameter() { return edgeReflectionLeft; }
    IntParameter& GetEdgeReflectionRightParameter() { return edgeReflectionRight; }
    BoolParameter& GetRemoveWallsParameter() { return removeWalls; }
    IntParameter& GetTimeParameter() { return time; }
    IntParameter& GetLaunchPointXParameter() { return launchPointX; }
    IntParameter& GetLaunchPointYParameter() { return launchPointY; }
    IntParameter& GetLaunchDirectionParameter() { return launchDirection; }
    IntParameter& GetLaunchForceParameter() { return launchForce; }
    BoolParameter& GetEnablePhysicsParameter() { return enablePhysics; }
    BoolParameter& GetHoldPositionParameter() { return holdPosition; }
    IntParameter& GetLagTimeParameter() { return lagTime; }

protected:
    /** After the database object's own handling: switching physics off recentres the ball in the
        owner's block, on the engine thread, while the owner runs in the engine.
    */
    void ChildValueChanged(Object* child, ChangeMode changeMode) override;

private:
    /** One physics frame. */
    void Step(const ModulationSourceData* data, OrbikPhysicsSubRateParams& block);

    /** The gravity point's pull or push on the ball (steps 5 and 6 of a frame). */
    void ApplyGravity(const ModulationSourceData* data, OrbikPhysicsSubRateParams& block);

    /** The four outputs from the interpolated position, smoothed by the lag time. */
    void WriteOutputs(const ModulationSourceData* data, OrbikPhysicsSubRateParams& block);

    /** The ball placed and moving as the controller state says. */
    static void PlaceFromControllers(OrbikPhysicsSubRateParams& block);

    int32_t GetMidiProtocol();

    ServerObject* owner;
    BlockHolder* blockHolder;
    SubratePauser<OrbikPhysics> pauser{this};

    StringParameter name;
    IntParameter xTilt;
    IntParameter yTilt;
    IntParameter gravityPointX;
    IntParameter gravityPointY;
    IntParameter inverseGravityStrength;
    IntParameter gravityContour;
    IntParameter friction;
    IntParameter edgeReflectionTop;
    IntParameter edgeReflectionBottom;
    IntParameter edgeReflectionLeft;
    IntParameter edgeReflectionRight;
    BoolParameter removeWalls;
    IntParameter time;
    IntParameter launchPointX;
    IntParameter launchPointY;
    IntParameter launchDirection;
    IntParameter launchForce;
    BoolParameter enablePhysics;
    BoolParameter holdPosition;
    IntParameter lagTime;
};

} // namespace Corvane
