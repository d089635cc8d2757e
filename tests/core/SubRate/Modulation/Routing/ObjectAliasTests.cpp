#include "SubRate/Modulation/Routing/ObjectAlias.h"

#include "ProbedObject.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <utility>

using namespace Corvane;
using ObjectTesting::ProbedObject;

TEST(ObjectAlias, TheReferencedObjectStaysWholeWhileTheAliasAsksIt)
{
    // The referenced object goes on another thread while the alias answers from it: it must not
    // start to go before the alias is done with it.
    const std::pair<const char*, std::function<void(ObjectAlias&)>> questions[] = {
        {"children", [](ObjectAlias& alias) { alias.GetNumChildren(); }},
        {"a child", [](ObjectAlias& alias) { alias.GetChild(0); }},
        {"database UUID", [](ObjectAlias& alias) { alias.GetDatabaseUuid(); }},
        {"database row", [](ObjectAlias& alias) { alias.GetDatabaseRowId(); }},
        {"copied-from row", [](ObjectAlias& alias) { alias.GetCopiedFromDatabaseRowId(); }}};

    for (const auto& [question, ask] : questions)
    {
        SCOPED_TRACE(question);
        auto referenced = std::make_unique<ProbedObject>();
        Value id;
        id.SetInt64(referenced->GetID());
        ObjectAlias alias;
        alias.Initialise("Alias", ObjectAlias::GetObjectIdDescriptor(), id, 1);
        ASSERT_EQ(alias.GetReferencedObject(), referenced.get());

        EXPECT_FALSE(ObjectTesting::PartsGoWhileInUse(std::move(referenced), [&] { ask(alias); }));
        EXPECT_EQ(alias.GetReferencedObject(), nullptr);
    }
}

TEST(ObjectAlias, AliasesThatStandForEachOtherAnswerAsForNoObject)
{
    const auto idOf = [](Object& object)
    {
        Value id;
        id.SetInt64(object.GetID());
        return id;
    };
    ServerObject target("Target"), child("Child");
    target.AddChild(&child);
    ObjectAlias first, second, third;
    first.Initialise("First", ObjectAlias::GetObjectIdDescriptor(), idOf(second), 1);
    second.Initialise("Second", ObjectAlias::GetObjectIdDescriptor(), idOf(target), 1);
    third.Initialise("Third", ObjectAlias::GetObjectIdDescriptor(), idOf(third), 1);

    // A chain of aliases answers for the object at its end.
    EXPECT_EQ(first.GetNumChildren(), 1);
    EXPECT_EQ(first.GetChild(0), &child);

    // Round in a circle, of two or of one, there is no object at the end.
    second.SetValue(idOf(first), ServerObject::directChangeMode);
    for (ObjectAlias* alias : {&first, &second, &third})
    {
        SCOPED_TRACE(alias->GetName());
        EXPECT_EQ(alias->GetNumChildren(), 0);
        EXPECT_EQ(alias->GetChild(0), nullptr);
        EXPECT_EQ(alias->GetDatabaseUuid(), Poco::UUID::null());
        EXPECT_EQ(alias->GetDatabaseRowId(), 0);
        EXPECT_EQ(alias->GetCopiedFromDatabaseUuid(), Poco::UUID::null());
        EXPECT_EQ(alias->GetCopiedFromDatabaseRowId(), 0);
    }
    target.DetachChildren(0, 1, false);
}
