#pragma once

#include "Database/SoundDatabase/SoundDatabase.h"

#include <Poco/Data/AbstractBinder.h>
#include <Poco/Data/AbstractExtractor.h>
#include <Poco/Data/AbstractPreparator.h>
#include <Poco/Dynamic/Var.h>

namespace Corvane
{

/** One column of the sound database: where its value lives in a record, how it is converted to and
    from the SQL value, and how it is bound to a parameter or read from a result column.

    The handlers are stateless and shared (SoundDatabase::GetColumnTypeHandler); any thread may use them.
*/
class SoundDatabase::ColumnTypeHandler
{
public:
    using Binder = Poco::Data::AbstractBinder::Ptr;
    using Preparator = Poco::Data::AbstractPreparator::Ptr;
    using Extractor = Poco::Data::AbstractExtractor::Ptr;
    using Direction = Poco::Data::AbstractBinder::Direction;

    virtual ~ColumnTypeHandler() = default;

    /** Binds the record's value at the parameter position. */
    virtual void Bind(std::size_t pos, Binder binder, const Record& record, Direction direction) const = 0;
    virtual void Prepare(std::size_t pos, Preparator preparator) const = 0;
    /** Reads the result column into the record; NULL reads as 0, false or empty text. */
    virtual void Extract(std::size_t pos, Extractor extractor, Record& record) const = 0;
    virtual Poco::Dynamic::Var GetValueAsVariant(const Record& record) const = 0;
    /** Converts the variant to the column's type and stores it; the record is unchanged when that fails. */
    virtual void SetValueFromVariant(Record& record, const Poco::Dynamic::Var& value) const = 0;
    /** Copies the column's field from one record to another. */
    virtual void CopyValue(const Record& source, Record& destination) const = 0;
};

} // namespace Corvane
