// Runs GoogleTest inside an initialised toolkit: components, fonts and images work, and the message
// manager belongs to this (the main) thread.

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <dlfcn.h>

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);

    // Set up the toolkit as a program would be: on X11 that turns on Xlib's thread support and the
    // toolkit's own error handler. Without it, the first window on a bare virtual display (no window
    // manager has created WM_PROTOCOLS) ends the process through Xlib's default handler.
    juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return nullptr; };

    // The toolkit loads the X libraries at run time and unloads them at exit. Kept loaded, what they
    // still hold at exit stays reachable, instead of showing up as leaks of an unknown module.
    for (const char* library :
         {"libX11.so.6", "libXext.so.6", "libXrandr.so.2", "libXcursor.so.1", "libXinerama.so.1"})
        dlopen(library, RTLD_NOW | RTLD_NODELETE);

    juce::ScopedJuceInitialiser_GUI toolkit;
    return RUN_ALL_TESTS();
}
