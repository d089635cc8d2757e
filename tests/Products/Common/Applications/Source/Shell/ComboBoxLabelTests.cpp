/*
 * Checks the fixed setup of ComboBoxLabel: a 4 px left and 2 px right inset, left-centred text,
 * the component ID that CommonLookAndFeel's combo box looks up, and a cached component image.
 */
#include "ShellTestSupport.h"

#include "Shell/ComboBoxLabel.h"

#include <gtest/gtest.h>

namespace Corvane::Common
{
namespace
{
class ComboBoxLabelTest : public Testing::LookAndFeelTest
{
};

TEST_F(ComboBoxLabelTest, IsInsetBufferedAndNamed)
{
    ComboBoxLabel label("Zelm One", juce::Font(13.0f));

    EXPECT_EQ(label.getBorderSize(), juce::BorderSize<int>(0, 4, 0, 2));
    EXPECT_EQ(label.getComponentID(), "ComboBoxCachedGlyphLabel");
    EXPECT_EQ(label.getJustificationType(), juce::Justification(juce::Justification::centredLeft));
    EXPECT_NE(label.getCachedComponentImage(), nullptr);
}

} // namespace
} // namespace Corvane::Common
