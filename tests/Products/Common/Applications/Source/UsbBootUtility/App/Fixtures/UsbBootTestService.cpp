/*
 * Builds all the fixture service's content in the constructor: a product-list XML and a one-item
 * update feed, plus one restore package per row of the `listed` table, each served on the HTTP
 * fixture server under the path GetPackagePath derives from product and version. The same table
 * drives both the list document and the packages, so every url in the list has a served body. The
 * packages are also kept in a map, so GetPackage can hand tests the exact bytes a download should
 * yield. MakePackage assembles each package with RestorePackageBuilder from a seeded random
 * firmware blob, a small zip and a PNG drawn by MakeInstructionsPicture. UseForThisProcess only
 * sets environment variables, so it has to run before the program reads them.
 */
#include "UsbBootTestService.h"

#include "RestorePackageBuilder.h"
#include "Shell/NetworkAddresses.h"

#include <juce_graphics/juce_graphics.h>

#include <cstdlib>

namespace Corvane::Common::Testing
{

namespace
{
// One row of the product table. A null pointer leaves that attribute out of the list entry.
struct Listed
{
    const char* product;
    const char* version;
    const char* releaseNotes;
    // Only the 2.4.1 row sets this. The constructor checks it only for null, and a non-null value
    // gives the package packageIncompatibleProducts instead.
    const char* incompatibleProducts;
};

// In the document's order, which is not the order the utility shows them in.
const Listed listed[] = {
    {"Zelm Beta", "1.0.0", "https://support.zelm.example/notes/zelm-beta-1.0.0", nullptr},
    {"Zelm Alpha", "2.4.1", "https://support.zelm.example/notes/zelm-alpha-2.4.1",
     UsbBootTestService::listedIncompatibleProducts},
    {"Zelm Alpha", "2.3.0", nullptr, nullptr},
};

// Every entry's url is the base URL followed by GetPackagePath. The list therefore holds absolute
// addresses that only resolve while this server runs.
std::string ProductList(const juce::String& base)
{
    juce::XmlElement root("ProductVersionInfo");
    for (const auto& entry : listed)
    {
        auto* element = root.createNewChildElement("UsbBootVersionInfo");
        element->setAttribute("product", entry.product);
        element->setAttribute("version", entry.version);
        element->setAttribute("architecture", "armhf");
        // For a product "A B" at version "1.0", the path appended here is "/packages/AB_1.0.zip".
        element->setAttribute("url", base + UsbBootTestService::GetPackagePath(entry.product, entry.version));
        // Optional attributes are written only when the row has them, so the 2.3.0 entry carries
        // neither.
        if (entry.releaseNotes != nullptr)
            element->setAttribute("releaseNotesUrl", entry.releaseNotes);
        if (entry.incompatibleProducts != nullptr)
            element->setAttribute("incompatibleProducts", entry.incompatibleProducts);
    }
    // The whole document is serialised with toString's default options and handed to the server as
    // a std::string.
    return root.toString().toStdString();
}

// An RSS 2.0 feed with one item. Its title is the application name passed in, and its enclosure's
// sparkle:version is offeredVersion.
std::string Feed(const juce::String& applicationName)
{
    juce::XmlElement rss("rss");
    rss.setAttribute("version", "2.0");
    rss.setAttribute("xmlns:sparkle", "http://www.andymatuschak.org/xml-namespaces/sparkle");
    // Each createNewChildElement returns a pointer owned by its parent, so the chain builds
    // rss/channel/item without separate ownership.
    auto* item = rss.createNewChildElement("channel")->createNewChildElement("item");
    item->createNewChildElement("title")->addTextElement(applicationName);
    item->createNewChildElement("category")->addTextElement("Windows");
    auto* enclosure = item->createNewChildElement("enclosure");
    enclosure->setAttribute("sparkle:version", UsbBootTestService::offeredVersion);
    enclosure->setAttribute("url", "https://downloads.zelm.example/ZelmUsbBootUtility_1.1.0.exe");
    return rss.toString().toStdString();
}

// The length is passed explicitly, so zero bytes inside a binary package are copied rather than
// ending the string.
std::string ToString(const juce::MemoryBlock& block)
{
    return std::string(static_cast<const char*>(block.getData()), block.getSize());
}
} // namespace

//==============================================================================
UsbBootTestService::UsbBootTestService()
    : UsbBootTestService(Options())
{
}

// The base URL is read first because ProductList writes absolute package URLs into the document.
UsbBootTestService::UsbBootTestService(const Options& options)
{
    const juce::String base = server.GetBaseUrl();
    server.Serve(NetworkAddresses::usbBootProductListPath, ProductList(base));
    server.Serve(NetworkAddresses::updateFeedPath, Feed(options.applicationName));

    // Only the table's first row can stall, so at most one package download pauses.
    bool first = true;
    for (const auto& entry : listed)
    {
        // Packages of rows with listed incompatible products name only
        // packageIncompatibleProducts, a subset of the listed names. This lets tests tell the
        // list's names apart from the package's.
        const auto package =
            MakePackage(entry.product, entry.version, options.restoreArchiveSize,
                        entry.incompatibleProducts != nullptr ? packageIncompatibleProducts : "");
        // The map is keyed by path, so GetPackage returns the same block that was served.
        packages[GetPackagePath(entry.product, entry.version)] = package;

        Corvane::Testing::HttpFixtureServer::Response response;
        response.body = ToString(package);
        // The stall point is 40 % of the body, using integer arithmetic: a 1,000,000-byte body
        // stalls after 1000000 * 2 / 5 = 400000 bytes.
        if (first && options.stallFirstPackage)
            response.stallAfter = response.body.size() * 2 / 5;
        first = false;
        server.Serve(GetPackagePath(entry.product, entry.version).toStdString(), response);
    }
}

// The overwrite flag 1 replaces any value already set. Both variables get the same base, since one
// server answers every path.
void UsbBootTestService::UseForThisProcess() const
{
    setenv("ZELM_PRODUCT_LIST_URL", server.GetBaseUrl().c_str(), 1);
    setenv("ZELM_UPDATE_SERVICE_URL", server.GetBaseUrl().c_str(), 1);
}

// Static so that tests can compute paths without an instance. removeCharacters strips only spaces
// from the product name.
juce::String UsbBootTestService::GetPackagePath(const juce::String& product, const juce::String& version)
{
    return "/packages/" + product.removeCharacters(" ") + "_" + version + ".zip";
}

const juce::MemoryBlock& UsbBootTestService::GetPackage(const juce::String& product,
                                                        const juce::String& version) const
{
    // at throws std::out_of_range for any product and version not in the table.
    return packages.at(GetPackagePath(product, version));
}

//==============================================================================
juce::MemoryBlock UsbBootTestService::MakePackage(const juce::String& product, const juce::String& version,
                                                  int archiveSize, const juce::String& incompatibleProducts)
{
    // Bytes that do not compress, so that the archive has the size it is given.
    juce::MemoryBlock firmware((size_t)juce::jmax(1, archiveSize - 512));
    // Seeded with the size, so the bytes are the same on every run. All packages built with the
    // same archiveSize get identical firmware.
    juce::Random random(archiveSize);
    random.fillBitsRandomly(firmware.getData(), firmware.getSize());

    // The builder's defaults are changed by the chained Set calls. The two Remove calls drop the
    // English start and completion instructions.
    RestorePackageBuilder builder;
    const auto name = product.removeCharacters(" ");
    builder.Set("product", product)
        .Set("version", version)
        .Set("buttonsToHoldAtStartup", "SHIFT + PLAY")
        .Remove("startInstructions-en")
        .Remove("completionInstructions-en");
    // An empty string leaves the builder's incompatibleProducts untouched.
    if (incompatibleProducts.isNotEmpty())
        builder.Set("incompatibleProducts", incompatibleProducts);

    // Every entry of the package sits in one folder named product_version, for example "AB_1.0/".
    builder.versionInfoName = name + "_" + version + "/" + name + ".versioninfo.xml";
    builder.restoreArchiveName = name + "_" + version + "/bootRestore.zip";
    builder.restoreArchive =
        MakeZip({{"boot/", {}},
                 {"boot/config.txt", TextBytes("arm_64bit=1\n")},
                 {"boot/cmdline.txt", TextBytes("console=serial0,115200 root=/dev/mmcblk0p2\n")},
                 {"firmware/" + name + ".bin", firmware}});
    builder.imageName = name + "_" + version + "/InstructionsImage.png";

    // The picture is PNG-encoded into memory and stored as the package's image bytes.
    juce::MemoryOutputStream picture;
    juce::PNGImageFormat().writeImageToStream(MakeInstructionsPicture(), picture);
    builder.image = picture.getMemoryBlock();
    return builder.Build();
}

// Everything is drawn in fixed pixel coordinates inside the 690 by 480 canvas, on a transparent
// ARGB image cleared at creation.
juce::Image UsbBootTestService::MakeInstructionsPicture()
{
    // The size of the ready state's picture area, twice over.
    constexpr int width = 690;
    constexpr int height = 480;
    juce::Image image(juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
    juce::Graphics g(image);

    // The instrument seen from above: a display, two knobs and a row of eight buttons.
    const juce::Rectangle<float> body(30.0f, 90.0f, 630.0f, 300.0f);
    g.setColour(juce::Colour(0xff3a3a3a));
    g.fillRoundedRectangle(body, 18.0f);
    g.setColour(juce::Colour(0xff5a5a5a));
    g.drawRoundedRectangle(body, 18.0f, 3.0f);

    g.setColour(juce::Colour(0xff10202a));
    g.fillRoundedRectangle(70.0f, 125.0f, 300.0f, 110.0f, 6.0f);
    g.setColour(juce::Colour(0xff6fd3ff));
    g.setFont(juce::Font(26.0f, juce::Font::bold));
    g.drawText("USB Boot Mode", juce::Rectangle<float>(70.0f, 125.0f, 300.0f, 110.0f),
               juce::Justification::centred);

    for (int knob = 0; knob < 2; ++knob)
    {
        // The knobs sit at x 430 and 540 and are 90 wide, so the second ends at 630, inside the
        // body's right edge at 660.
        const juce::Rectangle<float> bounds(430.0f + (float)knob * 110.0f, 130.0f, 90.0f, 90.0f);
        g.setColour(juce::Colour(0xff202020));
        g.fillEllipse(bounds);
        g.setColour(juce::Colour(0xff8a8a8a));
        // The pointer runs from the knob's centre up to 10 px below its top edge.
        g.drawLine(bounds.getCentreX(), bounds.getCentreY(), bounds.getCentreX(), bounds.getY() + 10.0f,
                   4.0f);
    }

    const char* const labels[] = {"SHIFT", "REC", "STOP", "PLAY", "<", ">", "MENU", "EXIT"};
    for (int button = 0; button < 8; ++button)
    {
        // Button i starts at 70 + 72 * i. The eighth starts at 574 and ends at 630.
        const juce::Rectangle<float> bounds(70.0f + (float)button * 72.0f, 285.0f, 56.0f, 56.0f);
        // Indices 0 and 3 are SHIFT and PLAY, the same pair MakePackage writes into
        // buttonsToHoldAtStartup.
        const bool held = button == 0 || button == 3;
        if (held)
        {
            g.setColour(juce::Colour(0x66ffa000));
            // The translucent glow extends 9 px beyond the held button on each side.
            g.fillRoundedRectangle(bounds.expanded(9.0f), 12.0f);
        }
        g.setColour(held ? juce::Colour(0xffffa000) : juce::Colour(0xff262626));
        g.fillRoundedRectangle(bounds, 8.0f);
        g.setColour(held ? juce::Colours::black : juce::Colour(0xffb3b3b3));
        g.setFont(juce::Font(15.0f, juce::Font::bold));
        g.drawText(labels[button], bounds, juce::Justification::centred);
    }

    g.setColour(juce::Colour(0xffffa000));
    g.setFont(juce::Font(28.0f, juce::Font::bold));
    g.drawText("Hold SHIFT + PLAY while powering on",
               juce::Rectangle<float>(0.0f, 20.0f, (float)width, 50.0f), juce::Justification::centred);
    // The arrows stand at x 98 and 314, the centres of buttons 0 and 3 (70 + 28 and 70 + 3 * 72 +
    // 28). They point up to 352, just below the buttons' bottom edge at 341.
    g.drawArrow(juce::Line<float>(98.0f, 430.0f, 98.0f, 352.0f), 5.0f, 20.0f, 20.0f);
    g.drawArrow(juce::Line<float>(314.0f, 430.0f, 314.0f, 352.0f), 5.0f, 20.0f, 20.0f);
    return image;
}

} // namespace Corvane::Common::Testing
