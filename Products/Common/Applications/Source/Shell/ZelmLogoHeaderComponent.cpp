/*
 * Paints the header strip: a dark fill, the logo at the left, an optional product image scaled to
 * 33 pixels high at the right edge, and a one-pixel light line along the bottom.
 */
#include "Shell/ZelmLogoHeaderComponent.h"

#include "Shell/ResourceImage.h"

namespace Corvane::Common
{

namespace
{
constexpr int imageHeight = 33;
constexpr int edgeMargin = 8;
constexpr int leftTop = juce::RectanglePlacement::xLeft | juce::RectanglePlacement::yTop;
} // namespace

ZelmLogoHeaderComponent::ZelmLogoHeaderComponent(const juce::String& productImageResourceName)
    : logo(GetResourceImage("ZelmLogosmall_png"))
{
    // An empty name leaves productImage invalid, so paint skips it.
    if (productImageResourceName.isNotEmpty())
        productImage = GetResourceImage(productImageResourceName.toRawUTF8());
}

ZelmLogoHeaderComponent::~ZelmLogoHeaderComponent() = default;

void ZelmLogoHeaderComponent::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colour(0xff262626));

    if (logo.isValid())
        g.drawImageWithin(logo, edgeMargin, (getHeight() - imageHeight) / 2, 80, imageHeight, leftTop, false);

    if (productImage.isValid())
    {
        // Scales to the fixed height and keeps the aspect ratio: a 200 by 66 image gives factor 2,
        // so it is drawn 100 by 33, with its right edge 8 pixels from the component's.
        const double factor = productImage.getHeight() / (double)imageHeight;
        const int width = (int)(productImage.getWidth() / factor);
        const int height = (int)(productImage.getHeight() / factor);
        g.drawImageWithin(productImage, getWidth() - edgeMargin - width, (getHeight() - height) / 2, width,
                          height, leftTop, false);
    }

    const int lineHeight = juce::jmin(1, getHeight());
    g.setColour(juce::Colour(0xffb3b3b3));
    g.fillRect(0, getHeight() - lineHeight, getWidth(), lineHeight);
}

} // namespace Corvane::Common
