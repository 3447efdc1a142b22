#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <array>

namespace bk
{

/** Two settings slots, A and B, to compare two takes of one preset.

    A slot holds a parameter tree as the state holder writes it: a
    "Parameters" tree of "PARAM" entries with an "id" and a numeric "value".
    Selecting the other slot stores the current parameters in the current
    slot and hands back the other slot's to apply; "copy to the other" puts
    the current parameters in the other slot.

    The slots travel in the saved state as one child tree:
        <(name) current="A|B"> <Slot name="A"> [Parameters] </Slot> <Slot name="B"> ... </Slot> </(name)>
    A slot never filled has no Parameters child. Reading is strict: a tree
    with anything missing, extra, of the wrong type, or larger than the known
    parameters allow is refused whole, and the slots stay as they were. */
class SettingsSlots
{
public:
    enum class Slot { a, b };

    /** `knownIds`: the parameter IDs a slot may hold. */
    explicit SettingsSlots (juce::StringArray knownIds);

    Slot getCurrent() const noexcept { return current; }

    /** A copy of a slot's parameters; an invalid tree when it was never filled. */
    juce::ValueTree getSlot (Slot slot) const { return slots[index (slot)].createCopy(); }

    /** Makes `slot` current. The current parameters go into the slot that
        was current; the parameters to apply come back: the new slot's, or,
        when it was never filled, the current ones (it starts as a copy). An
        invalid tree when `slot` is already current or `currentParameters`
        is not a parameter tree this object accepts. */
    juce::ValueTree select (Slot slot, const juce::ValueTree& currentParameters);

    /** Puts a copy of the current parameters in the other slot; false (and
        nothing changed) when they are not an acceptable parameter tree. */
    bool copyToOther (const juce::ValueTree& currentParameters);

    /** Whether anything has happened that the state needs to keep. */
    bool hasContent() const noexcept;

    /** The tree to save under `type`, or an invalid tree when there is
        nothing to keep (so that a state without A/B writes nothing new). */
    juce::ValueTree toValueTree (const juce::Identifier& type) const;

    /** Takes over a saved tree of `type`. An invalid tree (a state saved
        without A/B) empties both slots; a malformed one is refused: false,
        and nothing changes. */
    bool restoreFrom (const juce::ValueTree& saved, const juce::Identifier& type);

    /** Whether `tree` is a parameter tree a slot may hold. */
    bool isAcceptableParameters (const juce::ValueTree& tree) const;

    static inline const juce::Identifier slotType { "Slot" }, nameKey { "name" }, currentKey { "current" };
    static inline const juce::Identifier parametersType { "Parameters" }, entryType { "PARAM" };
    static inline const juce::Identifier idKey { "id" }, valueKey { "value" };

private:
    static size_t index (Slot slot) noexcept { return slot == Slot::a ? 0 : 1; }
    static const char* nameOf (Slot slot) noexcept { return slot == Slot::a ? "A" : "B"; }

    juce::StringArray knownIds;
    Slot current = Slot::a;
    std::array<juce::ValueTree, 2> slots;
};

} // namespace bk
