#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace Corvane::Common
{

//==============================================================================
/**
    The dark header strip: the maker's logo at the left, an optional product image at the right
    and a thin line along the bottom.
*/
class ZelmLogoHeaderComponent : public juce::Component
{
public:
    /** The product image is the embedded image of that resource name; empty for none. */
    explicit ZelmLogoHeaderComponent(const juce::String& productImageResourceName);
    ~ZelmLogoHeaderComponent() override;

    void paint(juce::Graphics&) override;

private:
    juce::Image logo;
    juce::Image productImage;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ZelmLogoHeaderComponent)
};

} // namespace Corvane::Common
