#include "core/SettingsSlots.h"

#include <cmath>
#include <set>

namespace bk
{

namespace
{
/** A number as stored: a double or integer, or (after a trip through XML)
    a decimal text and nothing else; finite. */
bool isNumber (const juce::var& value)
{
    if (value.isDouble() || value.isInt() || value.isInt64())
        return std::isfinite ((double) value);

    if (! value.isString())
        return false;

    // A decimal as JUCE writes it: [sign] digits [. digits] [e [sign] digits].
    const auto text = value.toString();
    if (text.isEmpty() || text.length() > 40)
        return false;

    auto p = text.getCharPointer();
    const auto digits = [&p]
    {
        auto n = 0;
        for (; juce::CharacterFunctions::isDigit (*p); ++p)
            ++n;
        return n;
    };

    if (*p == '-' || *p == '+')
        ++p;
    auto mantissaDigits = digits();
    if (*p == '.')
    {
        ++p;
        mantissaDigits += digits();
    }
    if (mantissaDigits == 0)
        return false;
    if (*p == 'e' || *p == 'E')
    {
        ++p;
        if (*p == '-' || *p == '+')
            ++p;
        if (digits() == 0)
            return false;
    }

    return p.isEmpty() && std::isfinite (text.getDoubleValue());
}
} // namespace

SettingsSlots::SettingsSlots (juce::StringArray ids) : knownIds (std::move (ids)) {}

bool SettingsSlots::isAcceptableParameters (const juce::ValueTree& tree) const
{
    if (! tree.isValid() || tree.getType() != parametersType || tree.getNumProperties() != 0
        || tree.getNumChildren() > knownIds.size())
        return false;

    std::set<juce::String> seen;

    for (const auto& entry : tree)
    {
        if (entry.getType() != entryType || entry.getNumChildren() != 0 || entry.getNumProperties() != 2
            || ! entry.hasProperty (idKey) || ! entry.hasProperty (valueKey))
            return false;

        const auto& id = entry.getProperty (idKey);
        if (! id.isString() || ! knownIds.contains (id.toString()) || ! seen.insert (id.toString()).second)
            return false;

        if (! isNumber (entry.getProperty (valueKey)))
            return false;
    }

    return true;
}

juce::ValueTree SettingsSlots::select (Slot slot, const juce::ValueTree& currentParameters)
{
    if (slot == current || ! isAcceptableParameters (currentParameters))
        return {};

    slots[index (current)] = currentParameters.createCopy();

    if (! slots[index (slot)].isValid())
        slots[index (slot)] = currentParameters.createCopy();

    current = slot;
    return slots[index (slot)].createCopy();
}

bool SettingsSlots::copyToOther (const juce::ValueTree& currentParameters)
{
    if (! isAcceptableParameters (currentParameters))
        return false;

    slots[index (current == Slot::a ? Slot::b : Slot::a)] = currentParameters.createCopy();
    return true;
}

bool SettingsSlots::hasContent() const noexcept
{
    return current != Slot::a || slots[0].isValid() || slots[1].isValid();
}

juce::ValueTree SettingsSlots::toValueTree (const juce::Identifier& type) const
{
    if (! hasContent())
        return {};

    juce::ValueTree tree { type };
    tree.setProperty (currentKey, nameOf (current), nullptr);

    for (const auto slot : { Slot::a, Slot::b })
    {
        juce::ValueTree child { slotType };
        child.setProperty (nameKey, nameOf (slot), nullptr);
        if (slots[index (slot)].isValid())
            child.appendChild (slots[index (slot)].createCopy(), nullptr);
        tree.appendChild (child, nullptr);
    }

    return tree;
}

bool SettingsSlots::restoreFrom (const juce::ValueTree& saved, const juce::Identifier& type)
{
    if (! saved.isValid())
    {
        current = Slot::a;
        slots = {};
        return true;
    }

    if (saved.getType() != type || saved.getNumProperties() != 1 || saved.getNumChildren() != 2)
        return false;

    const auto currentName = saved.getProperty (currentKey);
    if (! currentName.isString() || (currentName.toString() != "A" && currentName.toString() != "B"))
        return false;

    std::array<juce::ValueTree, 2> read;

    for (int i = 0; i < 2; ++i)
    {
        const auto child = saved.getChild (i);
        const auto slot = i == 0 ? Slot::a : Slot::b;

        // The slots come in order, each named once.
        if (child.getType() != slotType || child.getNumProperties() != 1
            || child.getProperty (nameKey).toString() != nameOf (slot) || ! child.getProperty (nameKey).isString()
            || child.getNumChildren() > 1)
            return false;

        if (child.getNumChildren() == 1)
        {
            if (! isAcceptableParameters (child.getChild (0)))
                return false;
            read[index (slot)] = child.getChild (0).createCopy();
        }
    }

    current = currentName.toString() == "A" ? Slot::a : Slot::b;
    slots = std::move (read);
    return true;
}

} // namespace bk
