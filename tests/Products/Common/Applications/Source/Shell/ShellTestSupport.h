// Helpers shared by the shell's component tests: rendering into images, running the message loop and
// applications that run inside a test.

#pragma once

#include "Shell/CommonLookAndFeel.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace Corvane::Common::Testing
{

/** Paints a component (with its children) into a transparent image of its size. */
inline juce::Image Render(juce::Component& component)
{
    juce::Image image(juce::Image::ARGB, juce::jmax(1, component.getWidth()),
                      juce::jmax(1, component.getHeight()), true, juce::SoftwareImageType());
    juce::Graphics g(image);
    component.paintEntireComponent(g, true);
    return image;
}

/** Draws with a function into a transparent image. */
inline juce::Image Draw(int width, int height, const std::function<void(juce::Graphics&)>& draw)
{
    juce::Image image(juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
    juce::Graphics g(image);
    draw(g);
    return image;
}

inline juce::uint32 Pixel(const juce::Image& image, int x, int y)
{
    return image.getPixelAt(x, y).getARGB();
}

/** The smallest rectangle holding every pixel for which the predicate is true (empty when none is). */
inline juce::Rectangle<int> BoundsOfPixels(const juce::Image& image,
                                           const std::function<bool(int x, int y, juce::Colour)>& predicate)
{
    juce::Rectangle<int> bounds;
    bool found = false;

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (predicate(x, y, image.getPixelAt(x, y)))
            {
                const juce::Rectangle<int> pixel(x, y, 1, 1);
                bounds = found ? bounds.getUnion(pixel) : pixel;
                found = true;
            }

    return bounds;
}

/** Runs the message loop until the condition holds; false after a minute, which only guards against a
    hang. */
inline bool RunMessagesUntil(const std::function<bool()>& condition)
{
    const auto deadline = juce::Time::getMillisecondCounter() + 60000;

    while (!condition())
    {
        if (juce::Time::getMillisecondCounter() > deadline)
            return false;

        juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
    }

    return true;
}

/** Runs every message posted so far (and whatever they post in turn before the marker). */
inline void RunPendingMessages()
{
    bool reached = false;
    juce::MessageManager::callAsync([&reached] { reached = true; });
    RunMessagesUntil([&reached] { return reached; });
}

/** The application, with quit requests only counted: a real quit would end the tests' message loop. */
template <class Application> class QuitCounting : public Application
{
public:
    using Application::Application;

    void systemRequestedQuit() override { ++quitRequests; }

    int quitRequests = 0;
};

/** Shuts the application down and deletes it, as JUCE does at the end of a run; none: nothing. */
template <class Application> void ShutDown(std::unique_ptr<Application>& application)
{
    if (application == nullptr)
        return;
    application->shutdown();
    application = nullptr;
    RunPendingMessages();
}

/** Installs a look and feel as the default for the scope. */
class ScopedDefaultLookAndFeel
{
public:
    explicit ScopedDefaultLookAndFeel(juce::LookAndFeel& lookAndFeel)
    {
        juce::LookAndFeel::setDefaultLookAndFeel(&lookAndFeel);
    }

    ~ScopedDefaultLookAndFeel() { juce::LookAndFeel::setDefaultLookAndFeel(nullptr); }
};

/** A fixture whose components draw with the common look and feel. */
class LookAndFeelTest : public ::testing::Test
{
protected:
    CommonLookAndFeel lookAndFeel;
    ScopedDefaultLookAndFeel installed{lookAndFeel};
};

} // namespace Corvane::Common::Testing
