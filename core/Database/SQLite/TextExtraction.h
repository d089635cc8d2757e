#pragma once

#include <Poco/Data/AbstractExtraction.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace Corvane
{

/** Poco Data extraction of the first column of every row as text, with every byte of it. The connector's
    own text extraction ends a text at its first NUL byte, so a text that holds one (bound whole into the
    table) would come back cut; this one reads it as a character LOB. A NULL value gives the empty text.

    Into a list each row's text is appended, into a set inserted; into a single text as Poco's single
    value extraction does: the first row's text lands in it, a second row fails ("value already
    extracted").
*/
class TextExtraction : public Poco::Data::AbstractExtraction
{
public:
    explicit TextExtraction(std::vector<std::string>& list);
    explicit TextExtraction(std::set<std::string>& set);
    explicit TextExtraction(std::string& single);

    std::size_t numOfColumnsHandled() const override { return 1; }
    std::size_t numOfRowsHandled() const override { return rows; }
    std::size_t numOfRowsAllowed() const override { return getLimit(); }
    std::size_t extract(std::size_t pos) override;
    void reset() override;
    bool canExtract() const override { return !singleValue || rows == 0; }
    Poco::Data::AbstractPreparation::Ptr createPreparation(PreparatorPtr& preparator,
                                                           std::size_t pos) override;

    /** The text of a column of the current row, every byte kept; false for NULL. */
    static bool ExtractText(Poco::Data::AbstractExtractor& extractor, std::size_t pos, std::string& text);

private:
    std::function<void(std::string&&)> add;
    bool singleValue = false;
    std::size_t rows = 0;
    std::string defaultValue;
};

} // namespace Corvane
