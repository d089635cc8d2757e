/*
 * Builds the documents that a loopback HTTP fixture server hands out: a product list whose package
 * URLs point back at the server, an update feed offering DemoService::offeredVersion, and zip
 * packages made on the fly. The constructor registers all of them. UseForThisProcess then points
 * the program's environment at the server, so it has to run before the program reads those
 * variables. Each package pairs a version-info XML, which carries the MD5 of a random archive,
 * with that archive.
 */
#include "DemoService.h"

#include "Object/Files/Md5.h"
#include "Shell/NetworkAddresses.h"

#include <cstdlib>

namespace ShellApp
{

namespace
{
std::string ProductList(const juce::String& base)
{
    // $base becomes the server's base URL, so each package URL resolves to a path registered in
    // the constructor; only the first three entries' packages are served, not the one marked
    // public="no".
    return juce::String(R"(<?xml version="1.0" encoding="utf-8"?>
<ProductVersionInfo>
  <UsbBootVersionInfo product="Zelm One" version="1.0.4" architecture="arm64" url="$base/packages/ZelmOne_1.0.4.zip"
                      releaseNotesUrl="https://support.zelm.example/notes/zelm-one-1.0.4"/>
  <UsbBootVersionInfo product="Zelm One" version="1.0.3" architecture="arm64" url="$base/packages/ZelmOne_1.0.3.zip"/>
  <UsbBootVersionInfo product="Zelm Two, Zelm Two SE" version="2.1.0" architecture="arm64"
                      url="$base/packages/ZelmTwo_2.1.0.zip" releaseNotesUrl="https://support.zelm.example/notes/zelm-two-2.1.0"
                      incompatibleProducts="Zelm Two Prototype"/>
  <UsbBootVersionInfo product="Zelm Three" version="0.9.0" architecture="arm64" url="$base/packages/ZelmThree_0.9.0.zip"
                      public="no"/>
</ProductVersionInfo>
)")
        .replace("$base", base)
        .toStdString();
}

std::string Feed()
{
    // $version becomes offeredVersion both in the enclosure's version and in its download name.
    return juce::String(R"(<?xml version="1.0" encoding="utf-8"?>
<rss version="2.0" xmlns:sparkle="http://www.andymatuschak.org/xml-namespaces/sparkle">
  <channel>
    <title>Zelm software updates</title>
    <item>
      <title>Zelm USB Boot Utility</title>
      <category>Windows</category>
      <enclosure sparkle:version="$version" url="https://downloads.zelm.example/ZelmUsbBootUtility_$version.exe"/>
    </item>
  </channel>
</rss>
)")
        .replace("$version", DemoService::offeredVersion)
        .toStdString();
}

std::string ToString(const juce::MemoryBlock& block)
{
    // Copies exactly getSize() bytes, so zero bytes inside the block are kept.
    return std::string(static_cast<const char*>(block.getData()), block.getSize());
}
} // namespace

DemoService::DemoService()
{
    const juce::String base = server.GetBaseUrl();
    server.Serve(Corvane::Common::NetworkAddresses::usbBootProductListPath, ProductList(base));
    server.Serve(Corvane::Common::NetworkAddresses::updateFeedPath, Feed());

    Corvane::Testing::HttpFixtureServer::Response package;
    package.body = ToString(MakePackage("Zelm One", "1.0.4", 3 * 1024 * 1024));
    package.stallAfter = package.body.size() * 2 / 5;
    server.Serve("/packages/ZelmOne_1.0.4.zip", package);
    // The smaller packages have no stall and finish at once.
    server.Serve("/packages/ZelmOne_1.0.3.zip", ToString(MakePackage("Zelm One", "1.0.3", 512 * 1024)));
    server.Serve("/packages/ZelmTwo_2.1.0.zip", ToString(MakePackage("Zelm Two", "2.1.0", 512 * 1024)));
}

void DemoService::UseForThisProcess() const
{
    // The last argument, 1, replaces any value the variables already have.
    setenv("ZELM_PRODUCT_LIST_URL", server.GetBaseUrl().c_str(), 1);
    setenv("ZELM_UPDATE_SERVICE_URL", server.GetBaseUrl().c_str(), 1);
}

juce::MemoryBlock DemoService::MakePackage(const juce::String& product, const juce::String& version, int size)
{
    // Bytes that do not compress, so the package has the size it claims.
    juce::MemoryBlock archive((size_t)size);
    // Seeding with the size makes the bytes repeatable: the same size always gives the same
    // archive and digest.
    juce::Random random(size);
    random.fillBitsRandomly(archive.getData(), archive.getSize());

    Corvane::Md5::Context context;
    Corvane::Md5::Init(context);
    Corvane::Md5::Update(context, archive.getData(), (std::uint32_t)archive.getSize());
    unsigned char digest[16];
    Corvane::Md5::Final(digest, context);

    juce::XmlElement info("UsbBootVersionInfo");
    info.setAttribute("product", product);
    info.setAttribute("version", version);
    // The digest in hex is what the install screen later checks the archive against.
    info.setAttribute("md5", juce::String(Corvane::Md5DigestToHex(digest)));

    // Spaces are dropped: product "A B" at version "1.0" gives the folder "AB_1.0/".
    const auto folder = product.removeCharacters(" ") + "_" + version + "/";
    juce::ZipFile::Builder builder;
    builder.addEntry(
        new juce::MemoryInputStream(info.toString().toRawUTF8(), info.toString().getNumBytesAsUTF8(), true),
        9, folder + "versioninfo.xml", juce::Time::getCurrentTime());
    builder.addEntry(new juce::MemoryInputStream(archive, true), 0, folder + "bootRestore.zip",
                     juce::Time::getCurrentTime());

    juce::MemoryOutputStream out;
    builder.writeToStream(out, nullptr);
    return out.getMemoryBlock();
}

} // namespace ShellApp
