#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

/*
    The corpus of hostile inputs: small files that once crashed, hung or misled a parser of outside
    input (Corpus/README.md says which). A new finding joins by being copied into the folder.
*/
namespace HostileInputs
{

/** Every input of the corpus, sorted by name (its README is no input). */
inline std::vector<std::filesystem::path> GetCorpus()
{
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(ZELM_HOSTILE_INPUTS_DIR))
        if (entry.is_regular_file() && entry.path().extension() != ".md")
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

inline std::string Read(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace HostileInputs
