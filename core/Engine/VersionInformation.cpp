/*
 * Publishes the build's version text and builder as two read-only string parameters of a server
 * object named Version, with empty or missing build values replaced by unknown.
 */
#include "Engine/VersionInformation.h"

#include "Parameter/Static/SharedDescriptors.h"

// The build defines these for this file alone (Engine/framework.cmake).
#ifndef ZELM_BUILD_VERSION
#define ZELM_BUILD_VERSION ""
#endif
#ifndef ZELM_BUILD_USER
// An empty default makes a missing definition read as unknown.
#define ZELM_BUILD_USER ""
#endif
#ifndef ZELM_BUILD_HOST
#define ZELM_BUILD_HOST ""
#endif

namespace Corvane
{

namespace
{

std::string OrUnknown(const char* text)
{
    // Null and empty both give unknown, so user "" and host "hostA" give "unknown@hostA".
    return text != nullptr && *text != '\0' ? std::string(text) : std::string(VersionInformation::unknown);
}

} // namespace

VersionInformation::VersionInformation()
    : ServerObject("Version")
{
    ParameterDescriptor* const text = &SharedDescriptors::Get().nameString;
    AddParameter(version, "Version", text, Value(GetBuildVersion()));
    AddParameter(builder, "Builder", text, Value(MakeBuilderText(ZELM_BUILD_USER, ZELM_BUILD_HOST)));
}

VersionInformation::~VersionInformation()
{
    // Runs while version and builder still exist, since members are destroyed only after this
    // body.
    PrepareForDestruction();
}

std::string VersionInformation::MakeBuilderText(const char* user, const char* host)
{
    return OrUnknown(user) + "@" + OrUnknown(host);
}

std::string VersionInformation::GetBuildVersion()
{
    return OrUnknown(ZELM_BUILD_VERSION);
}

} // namespace Corvane
