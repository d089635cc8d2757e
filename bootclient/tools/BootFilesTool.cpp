// The boot client's build tool.
//
//   BootFilesTool standins <folder>          writes stand-ins for the four boot files into <folder>
//   BootFilesTool embed <output.cpp> <folder> writes a C++ source that embeds the four files of <folder>
//
// The stand-ins take the place of the module vendor's firmware, which the build does not have. They are
// deterministic, and their sizes make the client use every path it has for real files: a partial last
// bulk block, an exact multiple of the block size, and lengths above 16 bits.

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace
{
struct BootFile
{
    const char* name;
    std::size_t standInSize;
};

constexpr BootFile bootFiles[] = {
    {"bootcode.bin", 20000},
    {"start.elf", 70000},
    {"bootcode4.bin", 32768},
    {"start4.elf", 65536},
};

std::vector<unsigned char> MakeStandIn(const BootFile& file)
{
    const std::string header =
        std::string("Zelm stand-in for ") + file.name + ", not the module's firmware.\n";
    std::vector<unsigned char> bytes(header.begin(), header.end());

    // FNV-1a of the name seeds an xorshift generator, so that the four files differ.
    std::uint32_t state = 2166136261u;
    for (const char* c = file.name; *c != 0; ++c)
        state = (state ^ static_cast<unsigned char>(*c)) * 16777619u;
    while (bytes.size() < file.standInSize)
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        bytes.push_back(static_cast<unsigned char>(state));
    }
    bytes.resize(file.standInSize);
    return bytes;
}

bool WriteStandIns(const std::string& folder)
{
    for (const auto& file : bootFiles)
    {
        const auto bytes = MakeStandIn(file);
        std::ofstream out(folder + "/" + file.name, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!out)
        {
            std::fprintf(stderr, "Cannot write %s/%s\n", folder.c_str(), file.name);
            return false;
        }
    }
    return true;
}

bool WriteEmbedding(const std::string& outputPath, const std::string& folder)
{
    std::string source = "// Made by the build from the boot files in " + folder +
                         ".\n\n"
                         "#include \"EmbeddedBootFiles.h\"\n\nnamespace\n{\n";
    for (std::size_t index = 0; index < std::size(bootFiles); ++index)
    {
        std::ifstream in(folder + "/" + bootFiles[index].name, std::ios::binary);
        if (!in)
        {
            std::fprintf(stderr, "Cannot read %s/%s\n", folder.c_str(), bootFiles[index].name);
            return false;
        }
        const std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(in), {}};

        source +=
            "// " + std::string(bootFiles[index].name) + ", " + std::to_string(bytes.size()) + " bytes\n";
        source += "const unsigned char file" + std::to_string(index) + "[] = {";
        for (std::size_t i = 0; i < bytes.size(); ++i)
            source += (i % 24 == 0 ? "\n    " : "") + std::to_string(bytes[i]) + ",";
        source += bytes.empty() ? "0};\n" : "\n};\n";
        source +=
            "constexpr int size" + std::to_string(index) + " = " + std::to_string(bytes.size()) + ";\n\n";
    }
    source += "} // namespace\n\nextern const UsbBootEmbeddedFile usb_boot_embedded_files[] = {\n";
    for (std::size_t index = 0; index < std::size(bootFiles); ++index)
        source += "    {\"" + std::string(bootFiles[index].name) + "\", file" + std::to_string(index) +
                  ", size" + std::to_string(index) + "},\n";
    source +=
        "};\n\nextern const int usb_boot_embedded_file_count = " + std::to_string(std::size(bootFiles)) +
        ";\n";

    std::ofstream out(outputPath, std::ios::binary | std::ios::trunc);
    out << source;
    if (!out)
    {
        std::fprintf(stderr, "Cannot write %s\n", outputPath.c_str());
        return false;
    }
    return true;
}
} // namespace

int main(int argc, char** argv)
{
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "standins" && argc == 3)
        return WriteStandIns(argv[2]) ? 0 : 1;
    if (command == "embed" && argc == 4)
        return WriteEmbedding(argv[2], argv[3]) ? 0 : 1;
    std::fprintf(stderr, "usage: %s standins <folder> | embed <output.cpp> <folder>\n", argv[0]);
    return 2;
}
