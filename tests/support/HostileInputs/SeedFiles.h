#pragma once

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

/*
    What the seed writers share: the folder they write into, named on their command line.
*/
namespace HostileInputs
{

class SeedFolder
{
public:
    /** The folder named on the command line, else the corpus. */
    SeedFolder(int argc, char** argv)
        : path(argc > 1 ? std::filesystem::path(argv[1]) : std::filesystem::path(ZELM_HOSTILE_INPUTS_DIR))
    {
    }

    /** Writes the seed; false, said on the standard error, when it was not written. */
    bool Save(const std::string& name, const std::string& bytes) const
    {
        std::ofstream out(path / name, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out.good())
            std::fprintf(stderr, "%s was not written\n", (path / name).c_str());
        return out.good();
    }

    const std::filesystem::path path;
};

} // namespace HostileInputs
