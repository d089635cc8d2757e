/*
 * Tests InputSignalSelector on the shared signal lists, with one bus and one engine input port
 * added: which modes route to buses, and what the choices are with no engine. Make puts each
 * selector under the routing list, and each test takes it out again before its unique_ptr destroys
 * it.
 */
#include "Bank/Mixer/InputSignalSelector.h"

#include "Bank/Mixer/MixerSlots.h"
#include "Bank/ModelServices.h"
#include "SignalListTesting.h"

#include <gtest/gtest.h>

#include <memory>

using namespace SignalListTesting;

namespace
{

/** The signal lists with one bus and one input port on the engine. */
class InputSignalSelectorTest : public testing::Test, public SignalLists
{
protected:
    InputSignalSelectorTest()
    {
        MixerSlotsOf(context.get())->inputs.Add(std::make_unique<AudioInput>("In", "Input"));
        buses.CreateChild(-1, 1, ServerObject::directChangeMode);
    }

    std::unique_ptr<InputSignalSelector> Make(int32_t mode, EngineContext* engine)
    {
        auto selector = std::make_unique<InputSignalSelector>("Input", engine, &sources, mode, "Off");
        routing.AddChild(selector.get());
        return selector;
    }
};

} // namespace

TEST_F(InputSignalSelectorTest, OnlyRoutingModesRouteToBusesWithoutAFlag)
{
    const struct
    {
        int32_t mode;
        uint8_t flag;
    } cases[] = {{1, 0}, {3, 0}, {0, 0xFF}, {2, 0xFF}};
    // Modes 1 and 3 give a bus routing flag of 0, and modes 0 and 2 give 0xFF.
    for (const auto& entry : cases)
    {
        SCOPED_TRACE(entry.mode);
        std::unique_ptr<InputSignalSelector> selector = Make(entry.mode, context.get());
        EXPECT_EQ(selector->GetBusRoutingFlag(), entry.flag);
        routing.RemoveChildren(routing.IndexOfChild(selector.get()), 1, false);
    }
}

TEST_F(InputSignalSelectorTest, WithoutAnEngineThereAreNoPortsOnlyNoneAndTheBuses)
{
    std::unique_ptr<InputSignalSelector> selector = Make(1, nullptr);
    // Value 0 is the none entry, with the given text "Off", and value 1 is the only bus, so the
    // maximum is 1.
    EXPECT_EQ(selector->GetMaxInt(), 1);
    EXPECT_EQ(selector->ConvertValueToText(Value(0)), "Off");
    selector->SetValue(Value(1), ServerObject::directChangeMode);
    EXPECT_EQ(selector->GetAttachedTo(), &BusAt(0).GetAttachedSelectors());

    MixerSignalSelector::Identifier stored;
    stored.set_type(MixerSignalSelector::Identifier::SIGNAL_TYPE_INPUT);
    stored.set_name("In");
    // The stored input names the port the engine has, but with no engine there is no port to
    // match.
    selector->SetFromIdentifier(stored);
    EXPECT_EQ(selector->GetValue().GetInt(), 0) << "an input no port answers to reads as none";
    routing.RemoveChildren(routing.IndexOfChild(selector.get()), 1, false);
}
