#pragma once

#include "Object/ServerObject.h"
#include "Object/Undo/UndoableAction.h"
#include "Parameter/Objects/ObjectIdParameter.h"
#include "SubRate/Modulation/Routing/ObjectAlias.h"

namespace Corvane
{

class ModulationBase;
class ModulationContext;
class ModulationSourceSelector;

/** The flat, ordered, client-visible list of the routings of one modulation context: one row per
    modulation of a modulatable integer parameter in the context. The matrix computes nothing; it is
    not stored and is rebuilt as the model is built. Rows are named by their index and renamed when a
    row before them goes.
*/
class ModulationMatrix : public ServerObject, public Object::Listener
{
public:
    explicit ModulationMatrix(const char* matrixName);

    /** Deletes the rows that are left. */
    ~ModulationMatrix() override;

    /** A row: its first child "Modulation Target" names the row's target parameter. */
    class Row : public ServerObject
    {
    public:
        /** The target selector: the id of the row's target parameter. An undoable change of it
            moves the row's modulation to the new target.
        */
        class TargetSelector : public ObjectIdParameter
        {
        public:
            /** Moves a modulation from one target to another, and back on undo. */
            class TargetChangeAction : public UndoableAction
            {
            public:
                TargetChangeAction(ObjectTree* objectTree, std::string oldTargetPath,
                                   std::string newTargetPath, int32_t oldIndex);

                bool Perform() override;
                bool Undo() override;
                int32_t GetSizeInUnits() override;

            private:
                ObjectTree* context;
                std::string oldTargetPath;
                std::string newTargetPath;
                int32_t oldIndex;
                Value savedIntensity;
                int32_t newIndex = -1;
            };

        protected:
            std::unique_ptr<UndoableAction> CreateValueChangeAction(const Value& value) override;
        };

        Row();

        /** The modulation the row lists, or null for a plain row. */
        virtual ServerObject* GetModulation();

        TargetSelector& GetTargetSelector() { return targetSelector; }

    protected:
        TargetSelector targetSelector;
    };

    /** A row of a modulation: "Modulation Target", then "Modulation", an alias of the modulation.
        It goes when its modulation goes.
    */
    class RowModulation : public Row, public Object::Listener
    {
    public:
        RowModulation(ModulationMatrix& matrix, ModulationBase& modulation, ServerObject* target,
                      ModulationContext* targetContext, bool targetEnabled);
        ~RowModulation() override;

        ServerObject* GetModulation() override;
        void ObjectDeleted(Object* object) override;

    protected:
        ModulationMatrix& matrix;
        ObjectAlias modulationAlias;
        ModulationBase* modulation;
    };

    /** The row of a modulation added to a parameter: it follows the modulation's sources, whose
        changes move its target selector to the target descriptor of the modulation's evaluation
        context.
    */
    class RowDynamic : public RowModulation
    {
    public:
        RowDynamic(ModulationMatrix& matrix, ModulationBase& modulation);
        ~RowDynamic() override;

        void ObjectDeleted(Object* object) override;
        void ObjectValueChanged(Object* object, ChangeMode changeMode) override;

    private:
        ModulationSourceSelector* sourceSelector;
        ModulationSourceSelector* intensityModSourceSelector;
    };

    /** The row of a bare source selector: "Modulation Target" (the selector itself, fixed), then
        "Modulation", which holds "Source", an alias of the selector. It goes when the selector goes.
    */
    class RowSource : public Row, public Object::Listener
    {
    public:
        RowSource(ModulationMatrix& matrix, ModulationSourceSelector& selector, ModulationContext* context);
        ~RowSource() override;

        ServerObject* GetModulation() override;
        void ObjectDeleted(Object* object) override;

    private:
        ModulationMatrix& matrix;
        ServerObject modulationHolder{"Modulation"};
        ObjectAlias sourceAlias;
        ModulationSourceSelector* selector;
    };

    /** Appends a dynamic row for a modulation just added to a parameter. */
    void AddRowForModulation(ModulationBase* modulation);

    /** Appends a fixed row for a built-in modulation of a voice component. */
    void AddRowModulation(ModulationBase* modulation, ServerObject* target, ModulationContext* context);

    /** Appends a row for a bare source selector. */
    void AddRowSource(ModulationSourceSelector* selector, ModulationContext* context);

    /** Names the row by the current number of rows and appends it; the matrix owns it. */
    void AddRow(Row* row);

    /** Deletes the row and renames the rows behind it. */
    void RemoveRow(Row* row);
};

} // namespace Corvane
