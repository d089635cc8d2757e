#pragma once

#include <array>
#include <cstdint>

namespace Corvane
{

/** The part of an effect algorithm that its list and the effect-type descriptor see: a display
    name, the 16 identifier bytes that stored effects refer to it by, and its place in the list.
*/
class EffectAlgorithmBase
{
public:
    using IdBytes = std::array<uint8_t, 16>;

    /** name: a static text. */
    EffectAlgorithmBase(const char* name, const IdBytes& idBytes);
    virtual ~EffectAlgorithmBase();

    const char* GetName() const { return name; }
    const IdBytes& GetIdBytes() const { return idBytes; }

    /** Set when the algorithm is registered; -1 before. */
    int32_t GetListIndex() const { return listIndex; }
    void SetListIndex(int32_t index) { listIndex = index; }

private:
    const char* name;
    IdBytes idBytes;
    int32_t listIndex = -1;

    EffectAlgorithmBase(const EffectAlgorithmBase&) = delete;
    EffectAlgorithmBase& operator=(const EffectAlgorithmBase&) = delete;
};

} // namespace Corvane
