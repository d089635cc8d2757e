#pragma once

#include "Database/SoundDatabase/ColumnTypeHandler.h"

#include "Database/SoundDatabaseRecord.pb.h"

#include <Poco/Data/TypeHandler.h>

/** Lets Poco Data bind a sound record as the 29 consecutive parameters of a statement (use) and read
    one from 29 consecutive result columns (into), in the sound database's column order.
*/
namespace Poco::Data
{

template <> class TypeHandler<ZelmProtocolMessage::SoundDatabase::Record>
{
public:
    using Record = ZelmProtocolMessage::SoundDatabase::Record;

    static std::size_t size() { return Corvane::SoundDatabase::numColumns; }

    static void bind(std::size_t pos, const Record& record, AbstractBinder::Ptr binder,
                     AbstractBinder::Direction direction)
    {
        for (int32_t i = 0; i < Corvane::SoundDatabase::numColumns; ++i)
            Corvane::SoundDatabase::GetColumnTypeHandler(i)->Bind(pos + static_cast<std::size_t>(i), binder,
                                                                  record, direction);
    }

    static void prepare(std::size_t pos, const Record& /*record*/, AbstractPreparator::Ptr preparator)
    {
        for (int32_t i = 0; i < Corvane::SoundDatabase::numColumns; ++i)
            Corvane::SoundDatabase::GetColumnTypeHandler(i)->Prepare(pos + static_cast<std::size_t>(i),
                                                                     preparator);
    }

    static void extract(std::size_t pos, Record& record, const Record& /*defaultRecord*/,
                        AbstractExtractor::Ptr extractor)
    {
        for (int32_t i = 0; i < Corvane::SoundDatabase::numColumns; ++i)
            Corvane::SoundDatabase::GetColumnTypeHandler(i)->Extract(pos + static_cast<std::size_t>(i),
                                                                     extractor, record);
    }
};

} // namespace Poco::Data
