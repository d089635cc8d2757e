#pragma once

#include "Object/SparseSet.h"

#include <Poco/Data/AbstractExtraction.h>

#include <cstdint>

namespace Corvane
{

/** Poco Data extraction of the first column of every row, read as a 64-bit integer, into a set of row
    ids. Ids in ascending order (as "SELECT rowid" gives them) cost constant time each; an id below the
    last range goes through the set's range insertion. A NULL value counts as 0.
*/
class RowIdSetExtraction : public Poco::Data::AbstractExtraction
{
public:
    /** Empties the set. */
    explicit RowIdSetExtraction(SparseSet<int64_t>& result);

    std::size_t numOfColumnsHandled() const override { return 1; }
    std::size_t numOfRowsHandled() const override { return static_cast<std::size_t>(result.Count()); }
    std::size_t numOfRowsAllowed() const override { return getLimit(); }
    std::size_t extract(std::size_t pos) override;
    Poco::Data::AbstractPreparation::Ptr createPreparation(PreparatorPtr& preparator,
                                                           std::size_t pos) override;

    /** Adds one id the way extraction does. */
    static void AddId(SparseSet<int64_t>& set, int64_t id);

private:
    SparseSet<int64_t>& result;
    Poco::Int64 defaultValue = 0;
};

} // namespace Corvane
