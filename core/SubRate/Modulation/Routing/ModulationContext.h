#pragma once

#include "SubRate/Modulation/Routing/ModulatorCategory.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

namespace Corvane
{

class ObjectTree;
class ModulationMatrix;
class ModulationSource;
class FilteredModulationSourceParameterDescriptor;
class ModulationSourceParameterDescriptor;
class ModulationTargetParameterDescriptor;
class ServerObject;

/** The part of every owner of modulators (performance, program, track, patch, voice model) that
    resolves modulation source ids, holds the owner's "Modulation Matrix" and describes the owner's
    sources and modulation targets as parameter descriptors.

    Contexts form a chain: an id that a context does not serve is asked of its parent, and so on.
    Global ids are answered before any context is asked.
*/
class ModulationContext
{
public:
    ModulationContext(ObjectTree* objectTree, ModulationContext* parentContext,
                      const char* sourceDescriptorName, const char* targetDescriptorName);

    /** Owners empty the matrix (ClearModulationMatrix) before the context goes. */
    virtual ~ModulationContext();

    virtual ObjectTree* GetObjectTree();

    /** The server object that is this context; the owner, when it derives from both. */
    virtual ServerObject* GetOwnerObject();
    virtual bool IsVoiceContext();

    /** The highest id the context can hold; 969 here. */
    virtual int32_t GetLastModulationSourceId();

    /** The source of an id this context serves itself, or null; none here. */
    virtual ModulationSource* FindModulationSource(int32_t id);

    //==============================================================================
    /** Resolves an id: global ids first, then the context chain from the given context up. */
    static ModulationSource* GetModulationSource(ModulationContext* context, int32_t id);

    /** The object behind the source an id resolves to, or null. */
    static ServerObject* GetModulationSourceObject(ModulationContext* context, int32_t id);

    /** The first context from the given one up that serves the id itself, or null. */
    static ModulationContext* FindServingContext(ModulationContext* context, int32_t id);

    /** Moves the context under another parent (or none): the parent pointer changes on the engine
        thread, between blocks, and the source descriptors follow the new parent's.
    */
    void UpdateSourceDescriptors(ObjectTree* tree, ModulationContext* newParent);

    /** Tells the listeners of the source descriptor, then of the filtered ones, that the set of
        sources changed.
    */
    void NotifySourceDescriptors();

    /** Deletes every row of the matrix. */
    void ClearModulationMatrix();

    ModulationContext* GetParentContext() const { return parentContext.load(); }
    ModulationMatrix& GetModulationMatrix() { return *matrix; }
    ModulationSourceParameterDescriptor& GetSourceDescriptor() { return *sourceDescriptor; }
    ModulationTargetParameterDescriptor& GetTargetDescriptor() { return *targetDescriptor; }

    /** The descriptor of the sources of one category, 0 "Off" to 4 "Other". */
    FilteredModulationSourceParameterDescriptor& GetFilteredSourceDescriptor(int32_t filterIndex);

    static constexpr int32_t numFilters = numModulatorCategories;

    static constexpr int32_t defaultLastSourceId = 969;

private:
    ObjectTree* objectTree;
    std::atomic<ModulationContext*> parentContext;
    std::unique_ptr<ModulationMatrix> matrix;
    std::unique_ptr<ModulationSourceParameterDescriptor> sourceDescriptor;
    std::unique_ptr<ModulationTargetParameterDescriptor> targetDescriptor;
    std::array<std::unique_ptr<FilteredModulationSourceParameterDescriptor>, numFilters> filteredDescriptors;

    ModulationContext(const ModulationContext&) = delete;
    ModulationContext& operator=(const ModulationContext&) = delete;
};

} // namespace Corvane
