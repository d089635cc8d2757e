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
    it. A picture reaches the toolkit only when it is at most maxBytes long and its header claims sides
    of 1 to maxSide pixels; a PNG only when its chunks are whole with their checksums, its header and
    palette follow the format's rules and its image data inflates to exactly the rows its header
    claims. A JPEG's frame headers and a GIF's screen and image descriptors are read for their sides.
    A refused picture reads as a null image, like one that does not decode.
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
