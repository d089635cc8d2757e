#pragma once

#include "Parameter/IntParameterDescriptor.h"

namespace Corvane
{

class ModulationContext;

/** The value space of a modulation source selector in one modulation context: the source ids up to
    the context's highest id, named after their sources, grouped for display ("Main", "Macro
    Modifiers", "Utility", "CC +", "CC +/-") and stored in the stored-type numbering.

    It follows the source descriptor of the parent context: when that one changes, this one tells its
    own listeners, so a change of the sources visible from a context reaches the contexts below it.
    A descriptor without a context serves the global sources only.
*/
class ModulationSourceParameterDescriptor : public IntParameterDescriptor,
                                            public ParameterDescriptor::Listener
{
public:
    explicit ModulationSourceParameterDescriptor(const char* descriptorName);
    ~ModulationSourceParameterDescriptor() override;

    int32_t GetMaxInt() const override;
    bool IsValidValue(const Value& value) const override;
    ValueType GetType() const override;
    Object* GetModulationSourceObject(int32_t sourceId) const override;
    std::string ConvertValueToText(const Value& value) const override;
    int32_t GetMaxTextLength() const override;
    int32_t GetValueGroup(const Value& value) const override;
    int32_t GetNumValueGroups() const override;
    const char* GetValueGroupName(int32_t index) const override;
    Value ConvertValueToStorage(const Value& value) const override;
    Value ConvertValueFromStorage(const Value& storedValue) const override;

    /** Passes a change of the parent context's sources on to this descriptor's listeners. */
    void DescriptorChanged(ParameterDescriptor* descriptor) override;

    /** Binds the descriptor to its context and follows the parent context's source descriptor. */
    void AttachToContext(ModulationContext* newContext);

    /** Moves the registration from the old parent context's source descriptor to the new one's. */
    void MoveParentListener(ModulationContext* oldParent, ModulationContext* newParent);

    ModulationContext* GetContext() const { return context; }

    /** The shared descriptor of selectors outside every modulation context. */
    static ModulationSourceParameterDescriptor& GetContextFreeInstance();

private:
    ModulationContext* context = nullptr;
};

} // namespace Corvane
