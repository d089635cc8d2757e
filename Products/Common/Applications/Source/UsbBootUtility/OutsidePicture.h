#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstddef>
#include <string_view>

namespace Corvane::Common
{

//==============================================================================
/**
    A picture that comes from outside the program (a restore package's instructions picture), checked
    before the toolkit's decoders see it.

    The toolkit reserves the pixels a picture's header claims before it reads them, and its PNG reader
    ends any error of the codec in a jump into a frame that has returned: a damaged PNG crashes or hangs
    it (its JPEG reader, too, goes on past the codec's errors). A picture reaches the toolkit only when
    it is a PNG of at most maxBytes whose header claims sides of 1 to maxSide pixels, whose chunks are
    whole with their checksums, whose header and palette follow the format's rules and whose image data
    inflates to exactly the rows its header claims. Anything else, a JPEG or GIF among them, reads as
    a null image, like a picture that does not decode.
*/
class OutsidePicture
{
public:
    /** Far more than an instructions picture takes (a few hundred kilobytes). */
    static constexpr std::size_t maxBytes = 16 << 20;

    /** The longest side read: far more than the screen shows, and within what the install thread can
        hold (a picture of maxSide x maxSide takes 256 MiB to decode). */
    static constexpr int maxSide = 8192;

    /** The picture the rest of the stream holds; null when the stream announces or holds more than
        maxBytes, or when its bytes are refused or do not decode. */
    static juce::Image Read(juce::InputStream& stream);

    /** True when the bytes pass the checks described above. */
    static bool IsAcceptable(std::string_view bytes);
};

} // namespace Corvane::Common
