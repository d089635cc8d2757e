#pragma once

#include <cstdint>

namespace Corvane
{

class ModulationSourceData;

/** What layer rotation asks of its performance: its layers (the instrument tracks, numbered in track
    list order from 0), which of them can take a note now, and the voices its reset trigger reads.

    The performance implements it; tests implement it with a double.
*/
class LayerRotatePerformance
{
public:
    virtual ~LayerRotatePerformance() = default;

    /** The number of instrument tracks. */
    virtual int32_t GetNumLayers() = 0;

    /** Whether the layer's track can play and is enabled. */
    virtual bool IsLayerPlayable(int32_t layer) = 0;

    /** The performance's voices, for the reset trigger's source. */
    virtual const ModulationSourceData* GetLayerRotateVoices() = 0;
};

} // namespace Corvane
