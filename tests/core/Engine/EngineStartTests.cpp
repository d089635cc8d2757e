/*
 * Tests what happens as an engine root starts: the order of calls to the system preferences and
 * the product, a stored progress setting, the auto-import folder, and preference changes that
 * reset the transition manager. StartSpyProduct sets itself as the preferences factory in
 * EngineRootCreated, so the engine builds StartSpyPreferences, which write into the product's
 * steps vector by reference; the product must therefore outlive the preferences. The helpers
 * change preferences under the root's edit lock, as setting values requires.
 */
#include "Engine/Engine.h"

#include "Database/SoundLibrary/SoundLibrary.h"
#include "Engine/Ports/SystemPreferencesFactory.h"
#include "ModelTesting.h"
#include "NoTrackZqjManager.h"
#include "Object/Files/FileSystem.h"
#include "Object/Product/SystemPreferencesSource.h"
#include "Parameter/Objects/ProgressItem.h"
#include "TempFolder.h"
#include "TestEngine.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

using namespace Corvane;

namespace
{

/** System preferences that note what the engine asks of them as it starts. */
class StartSpyPreferences : public ServerObject, public SystemPreferencesSource
{
public:
    StartSpyPreferences(EngineContext* context, std::vector<std::string>& log)
        : ServerObject("System Preferences")
        , root(context)
        , steps(log)
    {
        // Registers on construction; the destructor clears the root's source only if it is still
        // this object, so it never removes a source that replaced it.
        root->SetSystemPreferencesSource(this);
    }

    ~StartSpyPreferences() override
    {
        if (root->GetSystemPreferencesSource() == this)
            root->SetSystemPreferencesSource(nullptr);
    }

    // Fixed answers: the start only needs the calls to be noted, not any real values.
    int32_t GetGlobalMidiChannel() override { return 0; }
    int64_t GetLastSelectedPerformance() override { return 0; }
    void ApplyStealingSwitches() override { steps.emplace_back("stealing switches"); }
    void EnableProgress() override { steps.emplace_back("progress enabled"); }
    void EngineStarted() override { steps.emplace_back("engine started"); }

private:
    EngineContext* root;
    std::vector<std::string>& steps;
};

/** A product that has the engine make spying preferences and notes its auto-import. */
class StartSpyProduct : public ModelTesting::TestProduct, public SystemPreferencesFactory
{
public:
    void EngineRootCreated(ObjectTree* tree) override
    {
        EngineContext* context = EngineContextOf(tree);
        // Set here, before the engine makes its preferences, so the engine builds them through
        // this factory.
        context->GetEngine()->SetSystemPreferencesFactory(this);
        context->GetEngine()->SetAutoImport([this] { steps.emplace_back("auto import"); });
    }

    std::unique_ptr<ServerObject> CreateSystemPreferences(EngineContext* context) override
    {
        // The preferences log into the product's steps, which must outlive them.
        return std::make_unique<StartSpyPreferences>(context, steps);
    }

    void CreateProductObjects(ObjectTree*) override { steps.emplace_back("product objects"); }

    std::vector<std::string> steps;
};

/** A transition manager that counts the resets the preferences ask of it. */
class ResetCountingTransitions : public EngineTesting::NoTrackZqjManager
{
public:
    void ResetActivePlayStates() override { ++playStates; }
    void ClearActivePolyPressure() override { ++polyPressures; }
    void ResetActiveOrbikPhysicsMidiState() override { ++physicsStates; }

    int playStates = 0;
    int polyPressures = 0;
    int physicsStates = 0;
};

/** A product whose preferences have the physics modulator's controller assignment. */
class PhysicsProduct : public ModelTesting::TestProduct
{
public:
    bool SupportsPhysicsModulator() const override { return true; }
};

/** Changes the setting to the next of its first two values. */
void TogglePreference(EngineContext& root, const char* name)
{
    // Toggles between 0 and 1: any nonzero value becomes 0. The value is set under the edit lock.
    Object* setting = root.GetEngine()->GetSystemPreferences()->FindChild(name);
    ASSERT_NE(setting, nullptr) << name;
    EngineContext::EditLock lock(root);
    setting->SetValue(Value(setting->GetValue().ToInt64() == 0 ? 1 : 0), ServerObject::directChangeMode);
}

Object* EnableProgressSetting(EngineContext& root)
{
    Object* debug = root.GetEngine()->GetSystemPreferences()->FindChild("Debug Settings");
    // Null if either the debug group or its child is missing, so callers assert before using it.
    return debug != nullptr ? debug->FindChild("Enable Progress") : nullptr;
}

/** Progress is on again however a test ends. */
struct ProgressRestorer
{
    // The progress flag is global state, so restoring it in a destructor keeps other tests
    // unaffected even when an assertion returns early.
    ~ProgressRestorer() { GlobalProgressItem::SetProgressEnabled(true); }
};

} // namespace

TEST(EngineStart, ThePreferencesDebugStepsFrameTheirReadingAndTheAutoImportFollowsTheProduct)
{
    StartSpyProduct product;
    EngineContext root(0, "", 0, 0, 0.0, 0, false, false);
    // The stealing switches and progress come before the product's objects, the auto-import
    // follows them, and the preferences hear of the start last.
    EXPECT_EQ(product.steps, (std::vector<std::string>{"stealing switches", "progress enabled",
                                                       "product objects", "auto import", "engine started"}));
}

TEST(EngineStart, AStoredProgressOffLastsUntilTheNextStart)
{
    const ProgressRestorer restorer;
    ObjectTesting::TempFolder folder;
    ModelTesting::TestProduct product;
    {
        EngineContext root(0, folder.path.string(), 0, 0, 0.0, 0, true, false);
        Object* enable = EnableProgressSetting(root);
        ASSERT_NE(enable, nullptr);
        EXPECT_TRUE(GlobalProgressItem::IsProgressEnabled());
        {
            EngineContext::EditLock lock(root);
            // Turning the setting to 0 switches global progress off at once.
            enable->SetValue(Value(0), ServerObject::directChangeMode);
        }
        EXPECT_FALSE(GlobalProgressItem::IsProgressEnabled());
    } // the shutdown writes the preferences with it

    EngineContext root(0, folder.path.string(), 0, 0, 0.0, 0, true, false);
    ASSERT_NE(EnableProgressSetting(root), nullptr);
    // At the next start the setting reads 1 and progress is on again.
    EXPECT_EQ(EnableProgressSetting(root)->GetValue().ToInt64(), 1);
    EXPECT_TRUE(GlobalProgressItem::IsProgressEnabled());
}

TEST(EngineStart, WhatWaitsInTheAutoImportFolderIsImportedAsTheEngineStarts)
{
    ObjectTesting::TempFolder folder;
    const std::filesystem::path inbox =
        folder.path / FileSystem::internalFolderName / SoundLibrary::autoImportFolderName;
    std::filesystem::create_directories(inbox);
    // A file with nothing importable: the start still removes the whole inbox.
    std::ofstream(inbox / "notes.txt") << "nothing to import";

    ModelTesting::TestProduct product;
    EngineContext root(0, folder.path.string(), 0, 0, 0.0, 0, true, false);
    EXPECT_FALSE(std::filesystem::exists(inbox)) << "the inbox goes once its walk went through";
}

TEST(EngineStart, ThePreferencesResetsReachTheRootsTransitionManager)
{
    PhysicsProduct product;
    // Declared before the engine, so it is destroyed after the engine.
    ResetCountingTransitions transitions; // outlives the root, which calls it as it goes
    EngineTesting::TestEngine engine;
    EngineContext& root = engine.GetContext();
    root.SetZqjManager(&transitions);
    engine.RunBlocks(1); // the resets reach only what sounds

    // Each toggle causes exactly one reset of its own kind. The physics CC assignment setting
    // exists because PhysicsProduct supports the physics modulator.
    TogglePreference(root, "Local Control"); // on at the start: switched off
    TogglePreference(root, "Convert Position");
    TogglePreference(root, "Orbik Physics CC Assignment");
    EXPECT_EQ(transitions.playStates, 1);
    EXPECT_EQ(transitions.polyPressures, 1);
    EXPECT_EQ(transitions.physicsStates, 1);
}
