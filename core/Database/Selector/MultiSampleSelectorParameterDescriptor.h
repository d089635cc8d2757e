#pragma once

#include "Database/Selector/DatabaseUuidSelectorParameterDescriptor.h"

namespace Corvane
{

class ServerObject;

/** The multisample of one multisample zone, named as a player knows it: a user multisample by its
    sound-database row, a factory one by its bank's multisample in the zone's engine; one that
    neither names shows "(Missing multisample)".
*/
class MultiSampleSelectorParameterDescriptor : public DatabaseUuidSelectorParameterDescriptor
{
public:
    /** The zone's engine context resolves factory multisamples. */
    explicit MultiSampleSelectorParameterDescriptor(ServerObject* zone);

    std::string ConvertValueToText(const Value& value) const override;

private:
    ServerObject* zone;
};

} // namespace Corvane
