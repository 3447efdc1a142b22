// The built bundle's editor opened through the VST3 interface. Needs an X
// display: scripts/test.sh runs the tests named *WithTheEditorOpen* under
// tools/host/with-xvfb.sh, and they skip without one.

#include "E2ESupport.h"
#include "support/TemporaryFolder.h"
#include "EditorSession.h"
#include "PluginState.h"
#include "Snapshot.h"
#include "dsp/ParameterDefinitions.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace vendrel::e2e
{
namespace
{

bool hasDisplay()
{
    return juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty();
}

bool isNear (juce::Colour c, juce::Colour reference, int tolerance)
{
    return std::abs ((int) c.getRed() - (int) reference.getRed()) <= tolerance
        && std::abs ((int) c.getGreen() - (int) reference.getGreen()) <= tolerance
        && std::abs ((int) c.getBlue() - (int) reference.getBlue()) <= tolerance;
}

struct StyleCase
{
    const char* letter;
    juce::uint32 theme;
};

class Snapshot : public ::testing::TestWithParam<StyleCase>
{
protected:
    juce::File directory = test::uniqueTemporaryFolder ("vendrel-snapshot-test");

    void SetUp() override { directory.createDirectory(); }
    void TearDown() override { directory.deleteRecursively(); }
};

TEST_P (Snapshot, PictureWithTheEditorOpenShowsTheStyleOnTheDeck)
{
    if (! hasDisplay())
        GTEST_SKIP() << "no X display (run under tools/host/with-xvfb.sh)";

    const auto& param = GetParam();
    const auto out = directory.getChildFile ("editor.png");
    const auto run = runHost ({ "snapshot", bundleFile().getFullPathName(), "--out", out.getFullPathName(),
                                "--set", setting (params::tapeStyle, param.letter), "--set", setting (params::delayMixAmount, "60") });
    ASSERT_EQ (run.exitCode, 0) << run.err;

    const auto image = juce::ImageFileFormat::loadFrom (out);
    ASSERT_TRUE (image.isValid());
    ASSERT_EQ (image.getWidth(), 500);
    ASSERT_EQ (image.getHeight(), 400);

    // The theme band between the deck's left edge and the tape slot.
    const auto band = image.getPixelAt (24, 180);
    EXPECT_TRUE (isNear (band, juce::Colour (param.theme), 3)) << band.toDisplayString (false);

    // Audio flowed while the editor was open: the spectrum curve shows in the
    // display area (77, 65, 346, 95), which is black without it.
    int lit = 0;
    for (int y = 65; y < 160; ++y)
        for (int x = 77; x < 423; ++x)
            if (image.getPixelAt (x, y).getBrightness() > 0.3f)
                ++lit;

    EXPECT_GT (lit, 100);
}

INSTANTIATE_TEST_SUITE_P (Styles, Snapshot, ::testing::Values (
    StyleCase { "A", 0xffe65a00 }, StyleCase { "B", 0xfffc035e },
    StyleCase { "C", 0xfffcbe03 }, StyleCase { "D", 0xff5a00e6 }),
    [] (const auto& testCase) { return std::string (testCase.param.letter); });

TEST (EditorState, SavedStateWithTheEditorOpenChangesOnlyTheColour)
{
    if (! hasDisplay())
        GTEST_SKIP() << "no X display (run under tools/host/with-xvfb.sh)";

    LoadedVendrel vendrel;
    auto& instance = vendrel.instance();

    // Style C with everything else at its default; the colour is still the default grey.
    juce::AudioProcessorParameter* style = nullptr;
    for (auto* parameter : instance.getParameters())
        if (parameter->getName (64) == params::tapeStyle.name)
            style = parameter;

    ASSERT_NE (style, nullptr);
    style->setValueNotifyingHost (2.0f / 3.0f);

    const auto before = host::pluginStateXml (host::saveHostState (instance));
    ASSERT_NE (before, nullptr);

    std::unique_ptr<juce::XmlElement> after;
    {
        host::EditorSession session (instance);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (300);
        after = host::pluginStateXml (host::saveHostState (instance));
    }
    ASSERT_NE (after, nullptr);

    auto* attributesBefore = before->getChildByName ("Attributes");
    auto* attributesAfter = after->getChildByName ("Attributes");
    ASSERT_NE (attributesBefore, nullptr);
    ASSERT_NE (attributesAfter, nullptr);
    EXPECT_EQ (attributesBefore->getStringAttribute ("colour"), "ff808080");
    EXPECT_EQ (attributesAfter->getStringAttribute ("colour"), "fffcbe03");

    // The editor's components each keep an empty subtree of their own there.
    juce::StringArray subtrees;
    for (auto* child : attributesAfter->getChildIterator())
    {
        EXPECT_EQ (child->getNumAttributes(), 0) << child->getTagName();
        EXPECT_EQ (child->getNumChildElements(), 0) << child->getTagName();
        subtrees.add (child->getTagName());
    }
    EXPECT_TRUE (subtrees.contains ("TopBar") && subtrees.contains ("Display") && subtrees.contains (params::tapeDrive.id))
        << subtrees.joinIntoString (" ");

    attributesAfter->deleteAllChildElements();
    attributesAfter->setAttribute ("colour", "ff808080");
    EXPECT_EQ (after->toString(), before->toString());
}

} // namespace
} // namespace vendrel::e2e
