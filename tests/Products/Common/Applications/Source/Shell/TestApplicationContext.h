// An application context as a program has it after start-up, for tests of screens that use one.

#pragma once

#include "Shell/ApplicationContext.h"

namespace Corvane::Common::Testing
{

/** A context named after the USB boot utility and initialised at once. Its settings file lands in the
    home folder, so a test that makes one holds a ScopedHomeFolder for longer. Initialise installs the
    process-wide look and feel as the default: install a test's own one after making the context. */
class TestApplicationContext : public ApplicationContext
{
public:
    static constexpr const char* productName = "Zelm USB Boot Utility";

    explicit TestApplicationContext(const juce::String& version = "1.0.2")
    {
        Initialise(productName, version);
    }

    juce::String GetProductName() const override { return productName; }
};

} // namespace Corvane::Common::Testing
