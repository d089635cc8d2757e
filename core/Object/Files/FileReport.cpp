/*
 * Writes file problem reports to standard error and answers the small questions those reports
 * need.
 */
#include "Object/Files/FileReport.h"

#include <filesystem>
#include <iostream>

namespace Corvane::FileReport
{

void Report(const std::string& message)
{
    std::cerr << message << std::endl;
}

bool Exists(const std::string& path)
{
    std::error_code error;
    // Links are not followed, so a dangling link counts. A failed lookup yields a status that
    // reads as missing.
    return std::filesystem::exists(std::filesystem::symlink_status(path, error));
}

std::string Describe(std::errc condition)
{
    return std::make_error_code(condition).message();
}

} // namespace Corvane::FileReport
