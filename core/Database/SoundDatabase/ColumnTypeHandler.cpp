/*
 * Builds the table of column type handlers that move each sound-record field between a Record and
 * its SQL column. A typed base class implements binding, preparing, extracting and variant
 * conversion once per value type, using only a GetValue/SetValue pair. Subclasses supply that
 * pair, either from three plain functions generated by the column macros or by hand for the row id
 * and the reference-UUID list. MakeHandlers fills one slot per column position, and
 * GetColumnTypeHandler hands out the slots of a single table built on first use.
 */
#include "Database/SoundDatabase/ColumnTypeHandler.h"

#include "Database/SQLite/TextExtraction.h"
#include "Database/SoundDatabase/IdentifierText.h"

#include "Database/SoundDatabaseRecord.pb.h"

#include <array>
#include <memory>

namespace Corvane
{

namespace
{

using Record = SoundDatabase::Record;
using Handler = SoundDatabase::ColumnTypeHandler;

// Numbers and booleans go straight to the Poco extractor, whose false result Extract treats as a
// NULL column.
template <typename T> bool ExtractValue(Handler::Extractor& extractor, std::size_t pos, T& value)
{
    return extractor->extract(pos, value);
}

/** Texts keep every byte, a NUL among them too (the connector's own text extraction ends there). */
bool ExtractValue(Handler::Extractor& extractor, std::size_t pos, std::string& value)
{
    return TextExtraction::ExtractText(*extractor, pos, value);
}

/** The handler operations for a value type T, in terms of the column's GetValue and SetValue. */
template <typename T> class ColumnTypeHandlerForValueType : public Handler
{
public:
    // Each subclass maps the record to and from T here; Bind, Prepare, Extract and the variant
    // methods reach the record only through this pair.
    virtual T GetValue(const Record& record) const = 0;
    virtual void SetValue(Record& record, T value) const = 0;

    void Bind(std::size_t pos, Binder binder, const Record& record, Direction direction) const override
    {
        const T value = GetValue(record);
        binder->bind(pos, value, direction);
    }

    void Prepare(std::size_t pos, Preparator preparator) const override
    {
        // Only T's type matters to the preparator, so a default-constructed value stands for the
        // column's type.
        const T value{};
        preparator->prepare(pos, value);
    }

    void Extract(std::size_t pos, Extractor extractor, Record& record) const override
    {
        T value{};
        // A failed extraction, as for a NULL column, leaves the field at T's default rather than
        // at anything the extractor may have written.
        if (!ExtractValue(extractor, pos, value))
            value = T{};
        SetValue(record, std::move(value));
    }

    Poco::Dynamic::Var GetValueAsVariant(const Record& record) const override
    {
        return Poco::Dynamic::Var(GetValue(record));
    }

    void SetValueFromVariant(Record& record, const Poco::Dynamic::Var& value) const override
    {
        // An exact type match is taken as is; otherwise Poco's conversion runs first, and if it
        // throws, SetValue is never reached.
        SetValue(record, value.type() == typeid(T) ? value.extract<T>() : value.convert<T>());
    }
};

/** A column given by three plain functions over the record. */
template <typename T> class FieldColumnTypeHandler : public ColumnTypeHandlerForValueType<T>
{
public:
    using Get = T (*)(const Record&);
    using Set = void (*)(Record&, T);
    using Copy = void (*)(const Record&, Record&);

    // The three pointers come from capture-free lambdas in the column macros, so a handler needs
    // no storage beyond them.
    FieldColumnTypeHandler(Get getter, Set setter, Copy copier)
        : get(getter)
        , set(setter)
        , copy(copier)
    {
    }

    T GetValue(const Record& record) const override { return get(record); }
    void SetValue(Record& record, T value) const override { set(record, std::move(value)); }
    void CopyValue(const Record& source, Record& destination) const override { copy(source, destination); }

private:
    Get get;
    Set set;
    Copy copy;
};

/** The row id: an id of 0 stays unbound, so the insert stores NULL and SQLite assigns the next id. */
class IDColumnTypeHandler : public ColumnTypeHandlerForValueType<uint64_t>
{
public:
    // The record keeps the id signed while the column exposes it as uint64_t; the casts keep the
    // bit pattern in both directions.
    uint64_t GetValue(const Record& record) const override { return static_cast<uint64_t>(record.id()); }
    void SetValue(Record& record, uint64_t value) const override
    {
        record.set_id(static_cast<int64_t>(value));
    }
    void CopyValue(const Record& source, Record& destination) const override
    {
        destination.set_id(source.id());
    }

    void Bind(std::size_t pos, Binder binder, const Record& record, Direction direction) const override
    {
        if (record.id() == 0)
            return;
        ColumnTypeHandlerForValueType<uint64_t>::Bind(pos, binder, record, direction);
    }
};

class ReferenceUUIDColumnTypeHandler : public ColumnTypeHandlerForValueType<std::string>
{
public:
    std::string GetValue(const Record& record) const override
    {
        std::string text;
        std::string item;
        // Each 16-byte item becomes 24 characters plus ';', so two identifiers give a 50-character
        // text; items of any other size are left out entirely.
        for (const std::string& uuid : record.info().reference_uuid())
        {
            // Only 16-byte identifiers have a text form; others would not read back.
            if (uuid.size() != 16)
                continue;
            Base64Encode(reinterpret_cast<const unsigned char*>(uuid.data()), item, 16);
            text += item;
            text += ';';
        }
        return text;
    }

    void SetValue(Record& record, std::string text) const override
    {
        auto* list = record.mutable_info()->mutable_reference_uuid();
        // Cleared first so the list ends up holding exactly the decoded items of the text.
        list->Clear();
        size_t start = 0;
        // After a trailing ';' the loop runs once more with start equal to the size, finds an
        // empty piece and stops, so "X;Y;" and "X;Y" both yield two items.
        while (start <= text.size())
        {
            size_t end = text.find(';', start);
            if (end == std::string::npos)
                end = text.size();
            // Empty pieces, as between ";;", add nothing, and a piece that fails to decode is
            // dropped while the other pieces are kept.
            if (end > start)
            {
                std::string bytes;
                if (DecodeBase64Uuid(text.substr(start, end - start), bytes))
                    *list->Add() = std::move(bytes);
            }
            start = end + 1;
        }
    }

    void CopyValue(const Record& source, Record& destination) const override
    {
        *destination.mutable_info()->mutable_reference_uuid() = source.info().reference_uuid();
    }
};

// A plain text field of the record's info, bound and stored as is.
#define CORVANE_TEXT_COLUMN(field)                                                                           \
    std::make_unique<FieldColumnTypeHandler<std::string>>(                                                   \
        [](const Record& r) -> std::string { return r.info().field(); },                                     \
        [](Record& r, std::string v) { r.mutable_info()->set_##field(std::move(v)); },                       \
        [](const Record& s, Record& d) { d.mutable_info()->set_##field(s.info().field()); })

// A list field stored as tag-list text: the getter joins the items with JoinTagList and the setter
// splits the text with SplitTagList into the repeated field.
#define CORVANE_LIST_COLUMN(field)                                                                           \
    std::make_unique<FieldColumnTypeHandler<std::string>>(                                                   \
        [](const Record& r) -> std::string { return JoinTagList(r.info().field()); },                        \
        [](Record& r, std::string v) { SplitTagList(v, *r.mutable_info()->mutable_##field()); },             \
        [](const Record& s, Record& d) { *d.mutable_info()->mutable_##field() = s.info().field(); })

// T is the type the column binds and reads, FieldType the protobuf setter's type; with int64_t
// over uint32_t, as in h[15], only the low 32 bits are kept, so 4294967297 stores as 1.
#define CORVANE_NUMBER_COLUMN(T, field, FieldType)                                                           \
    std::make_unique<FieldColumnTypeHandler<T>>(                                                             \
        [](const Record& r) -> T { return static_cast<T>(r.info().field()); },                               \
        [](Record& r, T v) { r.mutable_info()->set_##field(static_cast<FieldType>(v)); },                    \
        [](const Record& s, Record& d) { d.mutable_info()->set_##field(s.info().field()); })

using HandlerTable = std::array<std::unique_ptr<Handler>, SoundDatabase::numColumns>;

// Slot i must serve column position i, the same position as in tableColumns and
// ZelmProtocolMessage::SoundDatabase::Column, because the record type handler binds slot i to
// parameter pos+i.
HandlerTable MakeHandlers()
{
    HandlerTable h;
    h[0] = std::make_unique<IDColumnTypeHandler>();
    h[1] = std::make_unique<FieldColumnTypeHandler<std::string>>(
        [](const Record& r) -> std::string
        {
            // A 16-byte identifier reads as its 24-character text; a field of any other length, an
            // empty one included, reads as empty text.
            const std::string& bytes = r.info().uuid();
            std::string text;
            if (bytes.size() == 16)
                Base64Encode(reinterpret_cast<const unsigned char*>(bytes.data()), text, 16);
            return text;
        },
        [](Record& r, std::string v)
        {
            std::string bytes;
            // Empty text decodes to 16 zero bytes, which are stored; malformed text, such as a
            // 23-character one, clears the field instead.
            if (DecodeBase64Uuid(v, bytes))
                r.mutable_info()->set_uuid(std::move(bytes));
            else
                r.mutable_info()->clear_uuid();
        },
        [](const Record& s, Record& d) { d.mutable_info()->set_uuid(s.info().uuid()); });
    h[2] = std::make_unique<FieldColumnTypeHandler<int32_t>>(
        [](const Record& r) -> int32_t { return r.data_type(); },
        [](Record& r, int32_t v)
        {
            // Data types outside 0..DATA_TYPE_WAVE_TABLE, for example -1, are stored as 0.
            const bool known = v >= 0 && v <= ZelmProtocolMessage::SoundDatabase::DATA_TYPE_WAVE_TABLE;
            r.set_data_type(static_cast<ZelmProtocolMessage::SoundDatabase::DataType>(known ? v : 0));
        },
        [](const Record& s, Record& d) { d.set_data_type(s.data_type()); });
    h[3] = CORVANE_TEXT_COLUMN(name);
    h[4] = CORVANE_TEXT_COLUMN(original_file_path);
    h[5] = std::make_unique<ReferenceUUIDColumnTypeHandler>();
    h[6] = CORVANE_LIST_COLUMN(genre);
    h[7] = CORVANE_LIST_COLUMN(instrument_main_category);
    h[8] = CORVANE_LIST_COLUMN(instrument_sub_category);
    h[9] = CORVANE_TEXT_COLUMN(author);
    h[10] = CORVANE_LIST_COLUMN(song_title);
    h[11] = CORVANE_LIST_COLUMN(song_artist);
    h[12] = CORVANE_NUMBER_COLUMN(uint64_t, created_unix_time, uint64_t);
    h[13] = CORVANE_NUMBER_COLUMN(uint64_t, last_modified_unix_time, uint64_t);
    h[14] = CORVANE_NUMBER_COLUMN(uint64_t, last_accessed_unix_time, uint64_t);
    h[15] = CORVANE_NUMBER_COLUMN(int64_t, total_play_second, uint32_t);
    h[16] = CORVANE_LIST_COLUMN(tag);
    h[17] = CORVANE_NUMBER_COLUMN(int64_t, rating, uint32_t);
    h[18] = CORVANE_TEXT_COLUMN(collection_name);
    h[19] = CORVANE_NUMBER_COLUMN(int64_t, index_in_collection, uint32_t);
    h[20] = CORVANE_NUMBER_COLUMN(int64_t, pcm_memory_size, uint32_t);
    h[21] = CORVANE_NUMBER_COLUMN(int64_t, system_memory_size, uint32_t);
    h[22] = CORVANE_NUMBER_COLUMN(int64_t, color_ahsv, uint32_t);
    h[23] = CORVANE_TEXT_COLUMN(note);
    h[24] = CORVANE_NUMBER_COLUMN(bool, is_in_program_bank, bool);
    h[25] = CORVANE_NUMBER_COLUMN(uint32_t, bank_and_program, uint32_t);
    h[26] = CORVANE_TEXT_COLUMN(product);
    h[27] = CORVANE_LIST_COLUMN(additional_type);
    // Written as 0 or 1; when reading, any nonzero value, for example 2, counts as protected.
    h[28] = std::make_unique<FieldColumnTypeHandler<int64_t>>(
        [](const Record& r) -> int64_t { return r.info().write_protected() ? 1 : 0; },
        [](Record& r, int64_t v) { r.mutable_info()->set_write_protected(v != 0); },
        [](const Record& s, Record& d)
        { d.mutable_info()->set_write_protected(s.info().write_protected()); });
    return h;
}

#undef CORVANE_TEXT_COLUMN
#undef CORVANE_LIST_COLUMN
#undef CORVANE_NUMBER_COLUMN

} // namespace

const SoundDatabase::ColumnTypeHandler* SoundDatabase::GetColumnTypeHandler(int32_t column)
{
    // Built once, in column order, and never changed: read without a lock.
    static const HandlerTable handlers = MakeHandlers();
    // Negative or too-large positions give null; the record type handler asks only for
    // 0..numColumns-1 and so dereferences the result without a check.
    if (column < 0 || column >= numColumns)
        return nullptr;
    return handlers[static_cast<size_t>(column)].get();
}

} // namespace Corvane
