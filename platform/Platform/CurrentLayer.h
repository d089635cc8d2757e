#pragma once

#include <atomic>

namespace Corvane::Platform
{

/**
    Which implementation of a platform layer the program talks to: the host's own (Layer::Host()) unless
    another one, a simulation, has been installed.

    Install a layer once at start-up or, in tests, for a scope with ScopedLayer. The installed layer is
    not owned and must outlive its installation.
*/
template <typename Layer> class CurrentLayer
{
public:
    static Layer& Get()
    {
        Layer* installed = slot.load(std::memory_order_acquire);
        return installed != nullptr ? *installed : Layer::Host();
    }

    /** Installs a layer, or the host's again with nullptr; answers the one installed before. */
    static Layer* Install(Layer* layer) { return slot.exchange(layer, std::memory_order_acq_rel); }

private:
    static inline std::atomic<Layer*> slot{nullptr};
};

/** Installs a layer for the lifetime of this object, then puts back the one before. */
template <typename Layer> class ScopedLayer
{
public:
    explicit ScopedLayer(Layer& layer)
        : previous(CurrentLayer<Layer>::Install(&layer))
    {
    }

    ~ScopedLayer() { CurrentLayer<Layer>::Install(previous); }

    ScopedLayer(const ScopedLayer&) = delete;
    ScopedLayer& operator=(const ScopedLayer&) = delete;

private:
    Layer* previous;
};

} // namespace Corvane::Platform
