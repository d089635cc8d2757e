/*
 * Fills a sparse set of row ids from a Poco Data statement's single column, one value per extract
 * call, with each row's preparation binding a 64-bit integer.
 */
#include "Database/SQLite/RowIdSetExtraction.h"

#include <Poco/Data/Preparation.h>

namespace Corvane
{

RowIdSetExtraction::RowIdSetExtraction(SparseSet<int64_t>& resultToFill)
    : result(resultToFill)
{
    result.Clear();
}

std::size_t RowIdSetExtraction::extract(std::size_t pos)
{
    Poco::Int64 value = defaultValue;
    // A value the extractor cannot read becomes 0 and is still added to the set.
    if (!getExtractor()->extract(pos, value))
        value = defaultValue;
    AddId(result, value);
    // Tells Poco that one column was consumed.
    return 1;
}

Poco::Data::AbstractPreparation::Ptr RowIdSetExtraction::createPreparation(PreparatorPtr& preparator,
                                                                           std::size_t pos)
{
    return new Poco::Data::Preparation<Poco::Int64>(preparator, pos, defaultValue);
}

void RowIdSetExtraction::AddId(SparseSet<int64_t>& set, int64_t id)
{
    // The largest id stands for no row; Append leaves it out.
    set.Append(id);
}

} // namespace Corvane
