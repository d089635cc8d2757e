/*
 * Holds each thread's nesting count of error boundaries and writes a reported database error to
 * standard error.
 */
#include "Database/SQLite/DatabaseErrorBoundary.h"

#include <iostream>

namespace Corvane
{

thread_local int DatabaseErrorBoundary::depth = 0;

void DatabaseErrorBoundary::WriteOut(const char* operation, const Poco::Exception& error)
{
    std::cerr << "Sound library: " << operation << " failed: " << error.displayText() << std::endl;
}

} // namespace Corvane
