// The A/B settings slots: switching and copying between two takes, and the
// tree they keep in the saved state, which refuses every malformed form.

#include "core/SettingsSlots.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace
{

using Slot = bk::SettingsSlots::Slot;

const juce::Identifier slotsType { "ABSlots" };

bk::SettingsSlots makeSlots() { return bk::SettingsSlots ({ "time", "feedback", "mix" }); }

/** A parameter tree as the state holder writes it. */
juce::ValueTree parameters (double time, double feedback, double mix)
{
    juce::ValueTree tree { "Parameters" };
    for (const auto& [id, value] : { std::pair { "time", time }, std::pair { "feedback", feedback }, std::pair { "mix", mix } })
    {
        juce::ValueTree entry { "PARAM" };
        entry.setProperty ("id", id, nullptr);
        entry.setProperty ("value", value, nullptr);
        tree.appendChild (entry, nullptr);
    }
    return tree;
}

double valueOf (const juce::ValueTree& tree, const char* id)
{
    return tree.getChildWithProperty ("id", id).getProperty ("value");
}

//==============================================================================
TEST (SettingsSlotsUse, SwitchingKeepsBothTakesAndCopyingFillsTheOther)
{
    auto slots = makeSlots();
    EXPECT_EQ (slots.getCurrent(), Slot::a);

    // B never filled starts as a copy of what plays: nothing changes in the sound.
    auto applied = slots.select (Slot::b, parameters (300, 0.4, 0.5));
    ASSERT_TRUE (applied.isValid());
    EXPECT_EQ (valueOf (applied, "time"), 300.0);
    EXPECT_EQ (slots.getCurrent(), Slot::b);

    // Tweaked in B, back to A: A's take comes back, B keeps the tweak.
    applied = slots.select (Slot::a, parameters (450, 0.7, 0.5));
    EXPECT_EQ (valueOf (applied, "time"), 300.0);
    EXPECT_EQ (valueOf (slots.getSlot (Slot::b), "time"), 450.0);

    // Tweaked in A, to B: B's tweak comes back, A keeps its own.
    applied = slots.select (Slot::b, parameters (320, 0.4, 0.6));
    EXPECT_EQ (valueOf (applied, "time"), 450.0);
    EXPECT_EQ (valueOf (slots.getSlot (Slot::a), "mix"), 0.6);

    // Selecting the current slot does nothing.
    EXPECT_FALSE (slots.select (Slot::b, parameters (1, 1, 1)).isValid());
    EXPECT_EQ (valueOf (slots.getSlot (Slot::a), "time"), 320.0);

    // Copy to the other: A now holds what plays in B.
    ASSERT_TRUE (slots.copyToOther (parameters (500, 0.2, 0.3)));
    EXPECT_EQ (valueOf (slots.getSlot (Slot::a), "time"), 500.0);
    EXPECT_EQ (slots.getCurrent(), Slot::b);
    EXPECT_EQ (valueOf (slots.select (Slot::a, parameters (600, 0.2, 0.3)), "time"), 500.0);

    // The slots hold copies: changing a tree handed in or out changes no slot.
    auto handedOut = slots.getSlot (Slot::b);
    handedOut.getChild (0).setProperty ("value", 9999, nullptr);
    EXPECT_EQ (valueOf (slots.getSlot (Slot::b), "time"), 600.0);
}

TEST (SettingsSlotsUse, ParametersThatAreNotAParameterTreeChangeNothing)
{
    auto slots = makeSlots();
    auto unknown = parameters (300, 0.4, 0.5);
    unknown.getChild (0).setProperty ("id", "nonsense", nullptr);

    EXPECT_FALSE (slots.select (Slot::b, unknown).isValid());
    EXPECT_FALSE (slots.copyToOther (juce::ValueTree { "Properties" }));
    EXPECT_EQ (slots.getCurrent(), Slot::a);
    EXPECT_FALSE (slots.hasContent());
}

//==============================================================================
TEST (SettingsSlotsState, NothingIsWrittenUntilTheSlotsAreUsedAndAUsedPairComesBackThroughXml)
{
    auto slots = makeSlots();
    EXPECT_FALSE (slots.toValueTree (slotsType).isValid());

    slots.select (Slot::b, parameters (300, 0.4, 0.5));
    slots.select (Slot::a, parameters (450, 0.7, 0.5));
    slots.select (Slot::b, parameters (320, 0.4, 0.6));
    const auto saved = slots.toValueTree (slotsType);
    ASSERT_TRUE (saved.isValid());

    // Through XML text, as the state travels: every value becomes a string.
    const auto xml = saved.createXml()->toString();
    auto restored = makeSlots();
    ASSERT_TRUE (restored.restoreFrom (juce::ValueTree::fromXml (xml), slotsType)) << xml;
    EXPECT_EQ (restored.getCurrent(), Slot::b);
    EXPECT_EQ (valueOf (restored.getSlot (Slot::a), "time"), 320.0);
    EXPECT_EQ (valueOf (restored.getSlot (Slot::b), "feedback"), 0.7);
    EXPECT_EQ (restored.toValueTree (slotsType).createXml()->toString(), xml);

    // A state saved without the slots empties them.
    ASSERT_TRUE (restored.restoreFrom ({}, slotsType));
    EXPECT_FALSE (restored.hasContent());
    EXPECT_FALSE (restored.toValueTree (slotsType).isValid());
}

//==============================================================================
struct MalformedCase
{
    const char* name;
    std::function<void (juce::ValueTree&)> damage;
};

juce::ValueTree paramOf (juce::ValueTree& saved, int slot, int entry)
{
    return saved.getChild (slot).getChild (0).getChild (entry);
}

class SettingsSlotsMalformed : public testing::TestWithParam<MalformedCase> {};

TEST_P (SettingsSlotsMalformed, IsRefusedAndTheSlotsStayAsTheyWere)
{
    // A pair in use, and a good saved tree of another pair to damage.
    auto slots = makeSlots();
    slots.select (Slot::b, parameters (300, 0.4, 0.5));
    const auto before = slots.toValueTree (slotsType).createXml()->toString();

    auto other = makeSlots();
    other.select (Slot::b, parameters (10, 0.1, 0.1));
    other.copyToOther (parameters (20, 0.2, 0.2));
    // Through XML, as a saved state is read.
    auto saved = juce::ValueTree::fromXml (other.toValueTree (slotsType).createXml()->toString());
    ASSERT_TRUE (makeSlots().restoreFrom (saved, slotsType)) << "the undamaged tree is good";

    GetParam().damage (saved);
    EXPECT_FALSE (slots.restoreFrom (saved, slotsType));
    EXPECT_EQ (slots.toValueTree (slotsType).createXml()->toString(), before);
    EXPECT_EQ (slots.getCurrent(), Slot::b);
}

INSTANTIATE_TEST_SUITE_P (
    Trees, SettingsSlotsMalformed,
    testing::Values (
        MalformedCase { "OtherRootType", [] (auto& tree) { tree = tree.createCopy(); auto renamed = juce::ValueTree { "Slots" }; renamed.copyPropertiesAndChildrenFrom (tree, nullptr); tree = renamed; } },
        MalformedCase { "NoCurrentSlot", [] (auto& tree) { tree.removeProperty ("current", nullptr); } },
        MalformedCase { "UnknownCurrentSlot", [] (auto& tree) { tree.setProperty ("current", "C", nullptr); } },
        MalformedCase { "LowerCaseCurrentSlot", [] (auto& tree) { tree.setProperty ("current", "a", nullptr); } },
        MalformedCase { "NumericCurrentSlot", [] (auto& tree) { tree.setProperty ("current", 1, nullptr); } },
        MalformedCase { "ExtraRootProperty", [] (auto& tree) { tree.setProperty ("extra", 1, nullptr); } },
        MalformedCase { "MissingSlot", [] (auto& tree) { tree.removeChild (1, nullptr); } },
        MalformedCase { "ThirdSlot", [] (auto& tree) { tree.appendChild (tree.getChild (1).createCopy(), nullptr); } },
        MalformedCase { "SlotsInTheWrongOrder", [] (auto& tree) { tree.moveChild (1, 0, nullptr); } },
        MalformedCase { "TwoSlotsNamedA", [] (auto& tree) { tree.getChild (1).setProperty ("name", "A", nullptr); } },
        MalformedCase { "SlotOfAnotherType", [] (auto& tree) { auto c = juce::ValueTree { "Slab" }; c.copyPropertiesAndChildrenFrom (tree.getChild (0), nullptr); tree.removeChild (0, nullptr); tree.addChild (c, 0, nullptr); } },
        MalformedCase { "SlotWithTwoParameterTrees", [] (auto& tree) { tree.getChild (0).appendChild (tree.getChild (1).getChild (0).createCopy(), nullptr); } },
        MalformedCase { "ParametersOfAnotherType", [] (auto& tree) { auto c = juce::ValueTree { "Properties" }; c.copyPropertiesAndChildrenFrom (tree.getChild (0).getChild (0), nullptr); tree.getChild (0).removeAllChildren (nullptr); tree.getChild (0).appendChild (c, nullptr); } },
        MalformedCase { "UnknownParameter", [] (auto& tree) { paramOf (tree, 0, 1).setProperty ("id", "wobble", nullptr); } },
        MalformedCase { "RepeatedParameter", [] (auto& tree) { paramOf (tree, 1, 2).setProperty ("id", "time", nullptr); } },
        MalformedCase { "EntryOfAnotherType", [] (auto& tree) { auto c = juce::ValueTree { "PARAMETER" }; c.copyPropertiesAndChildrenFrom (paramOf (tree, 0, 0), nullptr); tree.getChild (0).getChild (0).removeChild (0, nullptr); tree.getChild (0).getChild (0).appendChild (c, nullptr); } },
        MalformedCase { "EntryWithoutValue", [] (auto& tree) { paramOf (tree, 0, 0).removeProperty ("value", nullptr); } },
        MalformedCase { "EntryWithoutId", [] (auto& tree) { paramOf (tree, 1, 0).removeProperty ("id", nullptr); } },
        MalformedCase { "EntryWithExtraProperty", [] (auto& tree) { paramOf (tree, 1, 0).setProperty ("unit", "ms", nullptr); } },
        MalformedCase { "EntryWithAChild", [] (auto& tree) { paramOf (tree, 1, 0).appendChild (juce::ValueTree { "PARAM" }, nullptr); } },
        MalformedCase { "ValueThatIsText", [] (auto& tree) { paramOf (tree, 0, 0).setProperty ("value", "fast", nullptr); } },
        MalformedCase { "ValueWithTrailingText", [] (auto& tree) { paramOf (tree, 0, 0).setProperty ("value", "1.5ms", nullptr); } },
        MalformedCase { "ValueWithTwoPoints", [] (auto& tree) { paramOf (tree, 0, 0).setProperty ("value", "1.2.3", nullptr); } },
        MalformedCase { "EmptyValue", [] (auto& tree) { paramOf (tree, 0, 0).setProperty ("value", "", nullptr); } },
        MalformedCase { "NotANumber", [] (auto& tree) { paramOf (tree, 0, 0).setProperty ("value", "nan", nullptr); } },
        MalformedCase { "InfiniteValue", [] (auto& tree) { paramOf (tree, 0, 0).setProperty ("value", std::numeric_limits<double>::infinity(), nullptr); } },
        MalformedCase { "OverflowingValue", [] (auto& tree) { paramOf (tree, 0, 0).setProperty ("value", "1e999", nullptr); } },
        MalformedCase { "ValueThatIsAnArray", [] (auto& tree) { paramOf (tree, 0, 0).setProperty ("value", juce::Array<juce::var> { 1, 2 }, nullptr); } },
        MalformedCase { "IdThatIsANumber", [] (auto& tree) { paramOf (tree, 0, 0).setProperty ("id", 3, nullptr); } },
        MalformedCase { "HugeParameterTree", [] (auto& tree)
                        {
                            auto parametersTree = tree.getChild (0).getChild (0);
                            for (int i = 0; i < 100000; ++i)
                                parametersTree.appendChild (juce::ValueTree { "PARAM", { { "id", "time" }, { "value", i } } }, nullptr);
                        } }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });

} // namespace
