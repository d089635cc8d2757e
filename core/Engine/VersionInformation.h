#pragma once

#include "Object/ServerObject.h"
#include "Parameter/Objects/ReadOnlyStringParameter.h"

#include <string>

namespace Corvane
{

/** "Version": the build's version text ("Version") and who built it where ("Builder", user@host), as
    read-only texts. The build stamps them in at configure time; a build without them says "unknown".
*/
class VersionInformation : public ServerObject
{
public:
    VersionInformation();
    ~VersionInformation() override;

    /** user@host, each "unknown" when empty or missing. */
    static std::string MakeBuilderText(const char* user, const char* host);

    /** The build's version text, "unknown" when the build has none. */
    static std::string GetBuildVersion();

    static constexpr const char* unknown = "unknown";

private:
    ReadOnlyStringParameter version;
    ReadOnlyStringParameter builder;
};

} // namespace Corvane
