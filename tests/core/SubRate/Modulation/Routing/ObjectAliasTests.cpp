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
