#pragma once

#include "Object/Object.h"
#include "Object/ParameterSmoothing.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

namespace ZelmProtocolMessage
{
class ObjectInfo;
}

namespace Corvane
{

class CodedStreamInput;
class CodedStreamOutput;
class ObjectTree;
class ModulationContext;
class ModulationSourceData;
class ParameterBase;
class UndoableAction;

/** The base class of every model object of the framework: a node of the object tree that lives in
    this process, with a name, ordered children, optionally a value, and a way into the engine root
    the tree belongs to.

    The engine's audio threads read the tree without locks, so a server object never changes its
    child list in place: it builds a new list and swaps it in, on the engine thread (through the
    engine call queue) while the object may not be modified directly. The same holds for stores of
    values that require engine synchronisation.

    Every server object is registered under its id in the current-object map from construction until
    it starts being taken apart, so that queued edits and remote requests that hold only an id can
    find out safely whether it still exists. A server object that is deleted starts being taken apart
    before its most derived class's destructor runs (the class's own operator delete sees to it), and
    the objects it is made of (everything below it in the tree) are not found from then on either.

    The children are not owned: the class that creates them owns them (as members or in its own
    containers); DetachChildren deletes them only when asked. Names are not copied either: pass
    literals or the index names of object groups.

    Every edit carries a change mode (ChangeMode): undoable (recorded by the undo manager),
    automation (smoothed by the engine's parameter smoother where that applies) or direct. The engine
    mode counts as direct; it only appears in the notifications of the engine's automation path.

    Callers hold the engine root's edit lock while they edit (see ObjectTree); a server object
    takes no edit lock itself.
*/
class ServerObject : public Object
{
public:
    static constexpr ChangeMode undoableChangeMode = ChangeMode::undoable;
    static constexpr ChangeMode automationChangeMode = ChangeMode::automation;
    static constexpr ChangeMode directChangeMode = ChangeMode::direct;
    static constexpr ChangeMode engineChangeMode = ChangeMode::engine;

    /** Registers the object under the next id of the current-object map. The name is kept as the
        pointer given.
    */
    explicit ServerObject(const char* name);

    /** Unregisters the object, detaches (does not delete) its children, takes it out of its
        parent's children and tells the listeners ObjectDeleted. A pending automation value and a
        running ramp of the object are dropped first. The notice goes to the tree the object is
        in, its publisher included, also when its parent let go of it just before the delete
        (DeleteDetachedChild), and for a published object that goes as a part of an object deleted
        outside its tree, to the tree that object was in.
    */
    ~ServerObject() override;

    /** Every delete of a server object comes here, whatever pointer it is deleted through: the object
        leaves the current-object map (PrepareForDestruction) before any of its parts goes, then it
        is destroyed and its memory freed. Server objects are never over-aligned, so the plain
        global operator delete frees them.
    */
    static void operator delete(ServerObject* object, std::destroying_delete_t);

    /** The allocation that the delete above frees, declared beside it so that every new of a server
        object pairs with it: the plain global operator new. The delete frees without an alignment,
        so an over-aligned server object does not compile.
    */
    static void* operator new(std::size_t size);
    static void* operator new(std::size_t size, std::align_val_t alignment) = delete;

    /** Frees the allocation of a server object whose construction threw; a delete of a constructed
        one always takes the destroying delete above.
    */
    static void operator delete(void* allocation) noexcept;

    //==============================================================================
    // The storable slots.
    bool HasDefaultSettings() override;
    bool WriteAsDefaults() override;
    bool RecallDefaultSettings() override;

    //==============================================================================
    // The object interface.
    bool IsAttached() override;
    void SetName(const char* newName) override;
    const char* GetName() override;
    std::string GetFullPath() override;
    std::string GetDisplayPath(Object* upTo) override;
    const int32_t* GetDatabaseTypes() override;
    Poco::UUID GetDatabaseUuid() override;
    int64_t WriteToDatabase(int64_t rowId, const Poco::UUID* uuid) override;
    bool CopyFromDatabase(int64_t rowId, ChangeMode changeMode) override;
    int32_t GetNumChildren() override;
    ServerObject* GetChild(int32_t index) override;
    bool HasDynamicChildren() override;
    const char* GetChildStorageTypeName() override;
    bool CanCreateType(const char* storageTypeName) override;

    /** Creates count children at index (appended when the index is out of range); returns how many
        were created. Mode 0 goes through the undo manager; modes 1 and 2 call CreateChildrenDirect.
    */
    int32_t CreateChild(int32_t index, int32_t count, ChangeMode changeMode) override;

    /** Deletes a run of children (the children that exist from the index on); false when nothing
        was deleted. Mode 0 goes through the undo manager; modes 1 and 2 delete at once.
    */
    bool DeleteChild(int32_t index, int32_t count, ChangeMode changeMode) override;

    /** Reorders the children: newPositions[i] is the new index of the child at index i. A vector that
        is not a permutation of the current children changes nothing. The mode is not used.
    */
    void RearrangeChild(const std::vector<int32_t>& newPositions, ChangeMode changeMode) override;

    ParameterDescriptor* GetParameterDescriptor() override;
    bool HasValue() override;
    Value GetValue() override;
    void SetValue(const Value& value, ChangeMode changeMode) override;
    void SetValueByRelativeSteps(int32_t steps, bool coarseChange, ChangeMode changeMode) override;

    /** Offers a value to the object and its parent for a preview; nothing is stored or broadcast. */
    void SuggestValue(const Value& value) override;
    bool IsValueEditable() override;
    bool ReadFromBufferUndoable(const std::string& buffer) override;
    bool RecallDefaultSettingsUndoable() override;

    /** Appends the modulatable children, then descends into containers of the same modulation
        scope.
    */
    void CollectModulationTargets(std::vector<boost::intrusive_ptr<Object>>& targets) override;
    std::string GetValueAsText(const Value& value) override;

    /** The parent's; at a root the process-wide default manager. */
    UndoManagerBase* GetUndoManager() override;

    /** Tells the parent and the listeners, stores (on the engine thread when needed) and tells them
        again.
    */
    void SetValueDirect(const Value& value, ChangeMode changeMode) override;

    /** Keeps the value without notification; value-holding classes override it. */
    void StoreValue(const Value& value) override;

    /** The child at a valid index; an invalid index raises std::out_of_range. */
    ServerObject* GetChildAt(int32_t index) override;
    void DetachChildren(int32_t index, int32_t count, bool deleteChildren) override;

    void AdjustNotificationDepth(int32_t delta) override;
    int32_t GetNotificationDepth() override;
    Listener* GetNotificationPublisher() override;
    std::mutex& GetListenerMutex() override;
    DeferredListenerCleanup& GetDeferredListenerCleanup() override;

    //==============================================================================
    // The operations server objects add.

    /** The parent's; null at a root. Classes that keep the tree themselves answer it. */
    virtual ObjectTree* GetObjectTree();

    /** For each child of the source, the own child of the same name copies from it. */
    virtual void CopyValuesFrom(ServerObject* source);

    /** Runs on the engine side for each newly inserted child. */
    virtual void PrepareInsertedChild(int32_t index);

    /** Runs after the object was put under a parent (inserted, or put in place of another child), so
        that what it finds through its ancestors, such as its modulation scope, follows it to its new
        place; nothing here.
    */
    virtual void PlacedInTree();

    /** Creates children without undo; 0 here (plain objects cannot create children). */
    virtual int32_t CreateChildrenDirect(int32_t index, int32_t count);

    /** The control position (0 to 1) of a child parameter's value for one voice lane. */
    virtual float GetVoiceControlPosition(ServerObject* parameter, const ModulationSourceData* voices,
                                          int32_t lane);

    virtual void ValueSuggested(const Value& value);
    virtual void ChildValueSuggested(ServerObject* child, const Value& value);

    /** Whether stores of the value must run on the engine thread while the engine may read it. */
    virtual bool RequiresEngineSync();

    virtual ServerObject* GetEnclosingPatch();
    virtual ServerObject* GetEnclosingPerformance();
    virtual ServerObject* GetEnclosingPerformanceObject();
    virtual void SampleStatusChanged();

    /** Runs an edit and returns after it ran: here the parent's, at a root at once. An empty
        function raises std::bad_function_call.
    */
    virtual void PerformEdit(const std::function<void()>& edit);

    /** The parent's; false at a root. A performance in use by the engine answers true. */
    virtual bool IsActiveInEngine();

    /** The parent's; true at a root. */
    virtual bool CanModifyDirectly();
    virtual void AddToEngineCounter(int32_t delta);

    /** The modulation context this object's modulations are resolved in; the parent's, null at a
        root.
    */
    virtual ModulationContext* GetModulationScope();

    virtual std::unique_ptr<UndoableAction> CreateValueChangeAction(const Value& value);
    virtual std::unique_ptr<UndoableAction> CreateChildCreateAction(int32_t index, int32_t count);
    virtual std::unique_ptr<UndoableAction> CreateChildDeleteAction(int32_t index, int32_t count);
    virtual std::unique_ptr<UndoableAction> CreateReadFromBufferAction(const std::string& buffer);
    virtual std::unique_ptr<UndoableAction> CreateRecallDefaultSettingsAction();

    //==============================================================================
    // Building the tree.

    /** Initialises the parameter (enabled is 1 for enabled) and appends it as the last child. */
    void AddParameter(ParameterBase& parameter, const char* parameterName, ParameterDescriptor* descriptor,
                      const Value& initialValue, int32_t enabled = 1);

    bool AddChild(ServerObject* child);

    /** Inserts children at the index (appended when out of range) in one swap of the child list,
        then runs the ChildrenAdded hook and tells the listeners. Returns true.
    */
    bool InsertChildren(ServerObject* const* newChildren, int32_t count, int32_t index);

    /** Puts a new child in place of the one at the index; the old child is not deleted. A function
        given runs once the new child is in place, before the listeners hear of the change.
    */
    bool ReplaceChild(int32_t index, ServerObject* newChild, bool copyValues,
                      const std::function<void()>& whenReplaced = {});

    /** Deletes a child that this object has just let go of; its deletion is told to this object's
        tree, whose clients may follow it.
    */
    void DeleteDetachedChild(ServerObject* child);

    /** Installs a new child list, on the engine thread when needed; the caller frees the old one. */
    void SwapChildVector(std::vector<ServerObject*>* newChildren);

    /** Runs the function directly when the object may be modified directly, else on the engine
        thread; returns after it ran.
    */
    void RunEngineSynchronised(const std::function<void()>& function);

    /** Stores the enabled state and tells the listeners, when it changes. */
    void SetEnabled(bool shouldBeEnabled);

    /** The same as RecallDefaultSettings, without the virtual call. */
    bool ReadDefaultSettings();

    /** True when the calling thread is not one of the engine's audio threads. */
    bool IsNotOnAudioThread();

    /** The parent as a server object (the parent of a server object always is one). */
    ServerObject* GetParentObject() { return static_cast<ServerObject*>(parent); }

    //==============================================================================
    // Object files: the object's own message as payload 0 of a stored-object file, then the items
    // of its extra payloads, then optionally its ObjectInfo. Wherever an ObjectInfo pointer is
    // taken, null means none. None of these locks anything: the caller holds what the object's
    // stream operations need.

    /** Writes the object as an object file, creating missing folders; true only when every byte
        reached the file and the file was closed.
    */
    bool WriteToFile(const std::string& path, const ZelmProtocolMessage::ObjectInfo* objectInfo);

    /** Writes the maker tag and the header: payload 0 is the object's kind, then the extra payloads
        it announces, then "ObjectInfo" when one is given. A failure shows in the output's state.
    */
    void WriteFileHeader(CodedStreamOutput& output, const ZelmProtocolMessage::ObjectInfo* objectInfo);

    /** Reads the object from an object file, or from a file image in memory; see
        ReadFromStreamWithHeader.
    */
    bool ReadFromFile(const std::string& path, ZelmProtocolMessage::ObjectInfo* objectInfo);
    bool ReadFromMemory(const std::string& image, ZelmProtocolMessage::ObjectInfo* objectInfo);

    /** Checks the header (ReadHeader; with an ObjectInfo asked for, the file must end with one), then
        reads the object, its extra payloads and the ObjectInfo. A read that fails after the object's
        own item started leaves the object as far as it got.
    */
    bool ReadFromStreamWithHeader(CodedStreamInput& input, ZelmProtocolMessage::ObjectInfo* objectInfo);

    /** Reads item itemIndex of payload payloadIndex of a collection file (payload p of the object's
        kind and version, with the ObjectInfo items in payload p + 1), through the cached index of
        the file.
    */
    bool ReadFromCollectionFile(const std::string& path, int32_t payloadIndex, int32_t itemIndex,
                                ZelmProtocolMessage::ObjectInfo* objectInfo);

    /** Replaces a file without ever losing its last good version (see SaveFileSafely), then flushes
        the storage. An ObjectInfo given is written as the file's last payload.
    */
    bool SaveToFileSafely(const std::string& path,
                          const ZelmProtocolMessage::ObjectInfo* objectInfo = nullptr);

    /** Reads the object from a file; when that fails and path + ".bak" reads, the object has the
        backup's contents and the backup takes the file's place. False when neither reads; both
        files are then left alone.
    */
    bool LoadFromFileWithBackup(const std::string& path);

    //==============================================================================
    // Values.

    /** Clips a copy of the value; false when it is invalid or equals the current value, otherwise
        the value becomes the clipped copy.
    */
    bool ValidateNewValue(Value& value);

    /** Queues SetValue as an edit transaction; it runs later only while the object exists. */
    void SetValueAsync(const Value& value, ChangeMode changeMode);

    /** The automation entry: called by the parameter smoother on the audio thread while it holds the
        object's mutex.
    */
    void ApplyAutomationValue(ObjectTree* context, int32_t value);

    /** StoreValue of a 32-bit integer; the smoother writes its intermediate values with it. */
    void StoreIntValue(int32_t value);

    /** Ends the automation ramps below the object through the engine call queue, when the engine
        processes blocks and a ramp runs; otherwise nothing.
    */
    static void StopParameterSmoothing(ServerObject* object, ObjectTree* context, bool jumpToTarget);

    // Forwards to the descriptor.
    void GetMinValue(Value& value);
    void GetMaxValue(Value& value);
    void ClipValue(Value& value);
    bool IsValidValue(const Value& value);
    int32_t GetValueType();
    int32_t GetMaxTextLength();
    void GetUnitText(std::string& text);
    Object* GetModulationSourceObject(int32_t index);
    void ConvertTextToValue(Value& value, const std::string& text);
    void SetValueFromText(const std::string& text, ChangeMode changeMode);

    /** The value in its stored form. */
    void GetValueForStorage(Value& value);

    /** Sets the value from its stored form, directly. */
    void SetValueFromStorage(const Value& storedValue);

    /** The mutex held while the object is taken apart; the parameter smoother only try-locks it. */
    std::mutex& GetMutex() { return mutex; }

    /** True once the object, or one above it in the tree, has started being taken apart: it is then
        part of something that is going. The caller holds the current-object map's lock.
    */
    bool IsBeingTakenApart() const;

protected:
    /** The child list, or null before the first child. Readers on the audio threads load it once. */
    std::vector<ServerObject*>* LoadChildren() const { return children.load(std::memory_order_acquire); }

    /** Makes sure that no other thread is inside the object or anything below it, or can reach them
        by id any more, before they are taken apart. The object leaves the current-object map and the
        objects below it are no longer found there: an edit transaction running for any of them holds
        the map's lock, so this waits for that edit to end, and edits still queued for them are
        skipped from now on. Then ForgetAutomation. Every delete runs it first (operator delete);
        classes whose values edits and the smoother change also run it first thing in their
        destructors, for the objects that go without a delete (members of other classes, locals).
    */
    void PrepareForDestruction();

    /** Takes the object and everything below it out of the parameter smoothers: pending automation
        values are dropped and ramps removed on the engine thread, so that the audio thread no longer
        calls into them.
    */
    void ForgetAutomation();

    /** Runs the function on the engine thread through the engine's call queue and waits for it; at
        once on this thread when there is no engine or no queue.
    */
    void CallOnEngineThread(const std::function<void()>& function);

private:
    friend class ParameterSmoothing;

    /** The header and every item of the object file; false when a write failed or threw. */
    bool WriteFileBody(CodedStreamOutput& output, const ZelmProtocolMessage::ObjectInfo* objectInfo);

    void SetValueWithSmoothing(ParameterSmoothing& smoother, const Value& value, ChangeMode changeMode);
    static bool IsParameterSmoothingEnabled();

    /** The context's parameter smoother when automation changes of this object glide through it,
        else null.
    */
    ParameterSmoothing* SmootherFor(ObjectTree* context);

    /** The engine root whose listener mutex, notification depth and publisher the notifications
        use: the object's own, and while it is deleted outside its tree the one it was last in.
    */
    ObjectTree* GetNotificationTree();

    /** Keeps the engine root of the tree the object is in now, for its deletion notice. */
    void RememberTree();

    /** The tree that the nearest ancestor being deleted was last in (only an object being deleted
        keeps one), or null. The caller holds the current-object map's lock.
    */
    ObjectTree* TreeOfDeletedAncestor() const;

    std::mutex mutex;
    ParameterSmoothing::PendingValue* pendingAutomation = nullptr; // guarded by mutex
    bool takenApart = false;                                       // guarded by the current-object map's lock
    bool deleting = false;                                         // from the destructor's notice on
    ObjectTree* lastTree = nullptr; // set as the object is deleted, for the deletion notice
    const char* serverObjectName;
    std::atomic<std::vector<ServerObject*>*> children{nullptr};
};

} // namespace Corvane
