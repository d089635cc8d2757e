#pragma once

#include "Parameter/Conversion/ParameterStorageConverter.h"
#include "Parameter/FixedStringListParameterDescriptor.h"
#include "Parameter/ScaledValueParameterDescriptor.h"

namespace Corvane
{

/** The descriptors of tempo-synchronised components. */
struct BPMParameterDescriptors
{
    /** A tempo in hundredths of a beat per minute; a relative step is one whole bpm. */
    class BPMParameterDescriptor : public ScaledValueParameterDescriptor<100>
    {
    public:
        BPMParameterDescriptor(const char* descriptorName, float minimum, float maximum, bool modulatable);

        int32_t GetRelativeStepSize() const override;
        std::string GetUnitText() const override;
    };

    /** A whole multiple of the tempo, stored as a float. */
    class TimesParameterDescriptor : public ScaledValueParameterDescriptor<1>
    {
    public:
        TimesParameterDescriptor(const char* descriptorName, float minimum, float maximum, bool modulatable);
    };

    /** Off, follow the system tempo, or follow the component's own tempo; stored as fixed codes. */
    class SyncSwitchParameterDescriptor : public FixedStringListParameterDescriptor
    {
    public:
        using StorageConverter = TableMappingStorageConverter<3>;

        /** Three entries, in the order off, system tempo, own tempo. */
        SyncSwitchParameterDescriptor(const char* descriptorName, const char* const* entries);

    private:
        StorageConverter syncStorageConverter;
    };
};

} // namespace Corvane
