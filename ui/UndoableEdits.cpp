/*
 * Records editor changes as undo steps after they have been made. A whole-state edit is kept as
 * two snapshots, a parameter edit as two normalised values, and both share a base action that
 * skips its first perform(). Undo and redo then put the stored values back through the same routes
 * as other changes: StateSnapshot::apply() or a complete host gesture.
 */
#include "ui/UndoableEdits.h"

#include "core/AudioProcessorStateHolder.h"

#include <utility>

namespace bk::ui
{

namespace
{
    /** An action whose change has already been made when it is recorded: its
        first perform() (inside UndoManager::perform) does nothing. */
    class AlreadyDoneAction : public juce::UndoableAction
    {
    public:
        bool perform() override
        {
            // UndoManager::perform() calls this at once and keeps the action only if it returns
            // true. Later calls are redos and do the work.
            if (std::exchange (firstPerform, false))
                return true;

            redoChange();
            return true;
        }

        bool undo() override
        {
            undoChange();
            return true;
        }

    protected:
        virtual void redoChange() = 0;
        virtual void undoChange() = 0;

    private:
        bool firstPerform = true;
    };

    class StateEdit final : public AlreadyDoneAction
    {
    public:
        StateEdit (AudioProcessorStateHolder& h, StateSnapshot b, StateSnapshot a)
            : holder (h), before (std::move (b)), after (std::move (a)) {}

        // The undo manager limits its history by total units, so a snapshot weighs as much as ten
        // parameter edits.
        int getSizeInUnits() override { return 10; }

    private:
        void redoChange() override { after.apply (holder); }
        void undoChange() override { before.apply (holder); }

        // Held by reference, so the holder must outlive the recorded step.
        AudioProcessorStateHolder& holder;
        const StateSnapshot before, after;
    };

    class ParameterEdit final : public AlreadyDoneAction
    {
    public:
        ParameterEdit (juce::RangedAudioParameter& p, float b, float a) : parameter (p), before (b), after (a) {}

        int getSizeInUnits() override { return 1; }

    private:
        void redoChange() override { setAsGesture (parameter, after); }
        void undoChange() override { setAsGesture (parameter, before); }

        juce::RangedAudioParameter& parameter;
        const float before, after;
    };
}

StateSnapshot StateSnapshot::take (AudioProcessorStateHolder& holder)
{
    return { holder.getState (false), holder.attributes[ids::preset], holder.attributes[ids::dirty] };
}

void StateSnapshot::apply (AudioProcessorStateHolder& holder) const
{
    // ValueTree objects share their data when copied, so a deep copy keeps later edits out of this
    // snapshot, which may be applied again.
    holder.setState (state.createCopy());
    holder.attributes.setProperty (ids::preset, preset, nullptr);
    holder.attributes.setProperty (ids::dirty, dirty, nullptr);
}

bool StateSnapshot::isSameAs (const StateSnapshot& other) const
{
    // Comparing the flag as bool makes an unset property equal to false.
    return state.isEquivalentTo (other.state) && preset == other.preset && (bool) dirty == (bool) other.dirty;
}

void recordStateEdit (AudioProcessorStateHolder& holder, const juce::String& name, const std::function<void()>& change)
{
    auto before = StateSnapshot::take (holder);

    if (change)
        change();

    auto after = StateSnapshot::take (holder);

    if (before.isSameAs (after))
        return;

    // Without a new transaction this edit would join the previous one, and a single undo would
    // take back both.
    holder.undoManager.beginNewTransaction (name);
    holder.undoManager.perform (new StateEdit (holder, std::move (before), std::move (after)));
}

void recordParameterEdit (AudioProcessorStateHolder& holder, juce::RangedAudioParameter& parameter,
                          float before, float after)
{
    // A drag that ends exactly where it began leaves no step.
    if (before == after)
        return;

    holder.undoManager.beginNewTransaction (parameter.getName (64));
    holder.undoManager.perform (new ParameterEdit (parameter, before, after));
}

void setAsGesture (juce::RangedAudioParameter& parameter, float normalised)
{
    parameter.beginChangeGesture();
    parameter.setValueNotifyingHost (normalised);
    parameter.endChangeGesture();
}

} // namespace bk::ui
