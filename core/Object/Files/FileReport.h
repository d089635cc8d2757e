#pragma once

#include <string>
#include <system_error>

/** What the file code that keeps backups (safe save, restoring from a backup) says when a step fails,
    and the facts it says it with.
*/
namespace Corvane::FileReport
{

/** Describes a problem with a file on the standard error stream, one line each. */
void Report(const std::string& message);

/** True when anything has the name, a dangling link included; never throws. */
bool Exists(const std::string& path);

/** The system's text for an error condition, as the error reports of the file operations give it. */
std::string Describe(std::errc condition);

} // namespace Corvane::FileReport
