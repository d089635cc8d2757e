/*
 * Reads the first column of each fetched row as a character LOB, so embedded NUL bytes survive,
 * and passes each text to the sink the constructor chose: append, insert or overwrite. Poco calls
 * extract once per row and reset between runs, and the row count decides canExtract for a single
 * text.
 */
#include "Database/SQLite/TextExtraction.h"

#include <Poco/Data/DataException.h>
#include <Poco/Data/LOB.h>
#include <Poco/Data/Preparation.h>

namespace Corvane
{

TextExtraction::TextExtraction(std::vector<std::string>& list)
    : add([&list](std::string&& text) { list.push_back(std::move(text)); })
{
}

TextExtraction::TextExtraction(std::set<std::string>& set)
    : add([&set](std::string&& text) { set.insert(std::move(text)); })
{
}

TextExtraction::TextExtraction(std::string& single)
    : add([&single](std::string&& text) { single = std::move(text); })
    , singleValue(true)
{
}

std::size_t TextExtraction::extract(std::size_t pos)
{
    // For a single text, the second row lands here because rows is already 1.
    if (!canExtract())
        throw Poco::Data::ExtractException("value already extracted");
    std::string text;
    // A NULL value gives defaultValue, which nothing here assigns.
    if (!ExtractText(*getExtractor(), pos, text))
        text = defaultValue;
    add(std::move(text));
    ++rows;
    return 1;
}

void TextExtraction::reset()
{
    rows = 0;
}

Poco::Data::AbstractPreparation::Ptr TextExtraction::createPreparation(PreparatorPtr& preparator,
                                                                       std::size_t pos)
{
    return new Poco::Data::Preparation<std::string>(preparator, pos, defaultValue);
}

bool TextExtraction::ExtractText(Poco::Data::AbstractExtractor& extractor, std::size_t pos, std::string& text)
{
    Poco::Data::CLOB bytes;
    if (!extractor.extract(pos, bytes))
        return false;
    text.assign(bytes.begin(), bytes.end());
    return true;
}

} // namespace Corvane
