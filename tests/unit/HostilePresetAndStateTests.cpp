// Hostile documents through the plug-in's two readers: the saved state
// (setStateInformation) and preset files. Each ends with its documented
// outcome, within a generous CPU-time budget, and a refused document leaves
// the state as it was.

#include "core/PresetFiles.h"
#include "core/StateBlob.h"
#include "support/HostileInputs.h"
#include "support/PresetFolders.h"
#include "support/ProcessorFixture.h"

#include <ctime>
#include <functional>

namespace
{

using namespace vendrel::test;
namespace hostile = vendrel::test::hostile;

/** Processor CPU seconds used by a call. Work that grows with the square of
    the input takes minutes on these documents and well under a second
    otherwise; the limit leaves room for sanitizer builds and a loaded machine. */
template <typename Function>
double cpuSecondsOf (Function&& function)
{
    const auto start = std::clock();
    function();
    return (double) (std::clock() - start) / CLOCKS_PER_SEC;
}

constexpr double generousCpuSeconds = 20.0;

using hostile::stateDocuments;
using hostile::presetDocuments;
using hostile::pluginBlob;

std::string nameOf (const ::testing::TestParamInfo<size_t>& info)
{
    return stateDocuments()[info.param].name;
}

class HostilePresetAndStateRestore : public VendrelFixture, public ::testing::WithParamInterface<size_t> {};

TEST_P (HostilePresetAndStateRestore, EndsWithItsOutcomeAndSavesQuickly)
{
    const auto& document = stateDocuments()[GetParam()];

    setParameter (params::tapeDrive.id, 42.0f);
    setParameter (params::delayFeedback.id, 80.0f);
    processor->properties.setProperty ("someKey", 3, nullptr);
    processor->attributes.setProperty ("preset", "/somewhere/My.preset", nullptr);

    juce::MemoryBlock before;
    processor->getStateInformation (before);

    const auto blob = pluginBlob (document.text);
    juce::MemoryBlock after;

    const auto seconds = cpuSecondsOf ([&]
    {
        processor->setStateInformation (blob.getData(), (int) blob.getSize());
        processor->getStateInformation (after);
    });

    EXPECT_LT (seconds, generousCpuSeconds);

    if (document.outcome == hostile::Outcome::refused)
    {
        EXPECT_EQ (before, after);
        return;
    }

    EXPECT_FLOAT_EQ (processor->parameterState.getRawParameterValue (params::tapeDrive.id)->load(), hostile::appliedDrive);
    EXPECT_FLOAT_EQ (processor->parameterState.getRawParameterValue (params::delayFeedback.id)->load(), hostile::appliedFeedback);

    // What was kept is within the counts and reads back as it was saved.
    EXPECT_LE (processor->properties.getNumProperties(), bk::StateBlob::maximumAttributesPerElement + 1);   // and "dirty"
    EXPECT_LE (processor->properties.getNumChildren(), bk::StateBlob::maximumChildrenPerElement);

    auto second = std::make_unique<VendrelAudioProcessor>();
    second->setStateInformation (after.getData(), (int) after.getSize());
    juce::MemoryBlock again;
    second->getStateInformation (again);
    EXPECT_EQ (after, again);
}

INSTANTIATE_TEST_SUITE_P (Documents, HostilePresetAndStateRestore,
                          ::testing::Range ((size_t) 0, stateDocuments().size()), nameOf);

class HostilePresetFile : public ::testing::TestWithParam<size_t> {};

TEST_P (HostilePresetFile, EndsWithItsOutcome)
{
    const auto& document = presetDocuments()[GetParam()];
    TemporaryPresetFolders folders;
    const auto file = folders.root.getChildFile ("hostile.preset");
    ASSERT_TRUE (file.replaceWithData (document.text.data(), document.text.size()));
    ASSERT_LE (file.getSize(), bk::presets::maximumFileBytes);

    juce::ValueTree state;
    EXPECT_LT (cpuSecondsOf ([&] { state = bk::presets::readPresetFile (file); }), generousCpuSeconds);

    if (document.outcome == hostile::Outcome::refused)
    {
        EXPECT_FALSE (state.isValid());
        return;
    }

    ASSERT_TRUE (state.isValid());
    const auto parameters = state.getChildWithName ("Parameters");
    EXPECT_EQ ((float) parameters.getChildWithProperty ("id", params::tapeDrive.id)["value"], hostile::appliedDrive);
    EXPECT_EQ ((float) parameters.getChildWithProperty ("id", params::delayFeedback.id)["value"], hostile::appliedFeedback);
}

INSTANTIATE_TEST_SUITE_P (Documents, HostilePresetFile,
                          ::testing::Range ((size_t) 0, presetDocuments().size()), nameOf);

TEST (HostilePresetAndStateLimits, ExcessAttributesAndChildrenAreDroppedInDocumentOrderAndTheRestKept)
{
    // One element over each count, with an element after it that must survive.
    const auto text = "<State><Properties" + [] { std::string a; for (int i = 0; i <= bk::StateBlob::maximumAttributesPerElement; ++i) a += " a" + std::to_string (i) + "=\"" + std::to_string (i) + "\""; return a; }()
                    + ">" + hostile::repeated ("<c/>", bk::StateBlob::maximumChildrenPerElement + 1) + "</Properties>"
                    + hostile::parameters() + "<Attributes colour=\"ff000000\"/></State>";

    const auto state = bk::StateBlob::readText (text.data(), text.size());
    ASSERT_TRUE (state.isValid());

    const auto properties = state.getChildWithName ("Properties");
    EXPECT_EQ (properties.getNumProperties(), bk::StateBlob::maximumAttributesPerElement);
    EXPECT_EQ (properties["a0"].toString(), "0");
    EXPECT_FALSE (properties.hasProperty ("a" + juce::String (bk::StateBlob::maximumAttributesPerElement)));
    EXPECT_EQ (properties.getNumChildren(), bk::StateBlob::maximumChildrenPerElement);
    EXPECT_EQ (state.getChildWithName ("Parameters").getNumChildren(), 2);
    EXPECT_EQ (state.getChildWithName ("Attributes")["colour"].toString(), "ff000000");
}

TEST (HostilePresetAndStateLimits, TheDocumentKeepsAtMostItsTotalOfElements)
{
    // Many elements spread over many parents, each parent within its own count.
    const auto group = "<g>" + hostile::repeated ("<c/>", 1000) + "</g>";
    const auto text = hostile::state ("<Properties>" + hostile::repeated (group, 40) + "</Properties>");

    const auto state = bk::StateBlob::readText (text.data(), text.size());
    ASSERT_TRUE (state.isValid());

    int elements = 0;
    std::function<void (const juce::ValueTree&)> count = [&] (const juce::ValueTree& tree)
    {
        ++elements;
        for (const auto& child : tree)
            count (child);
    };
    count (state);

    // Elements count in document order: the parameters before the groups are
    // kept, and so are the groups up to the limit.
    EXPECT_EQ (elements, bk::StateBlob::maximumElements);
    EXPECT_EQ (state.getChildWithName ("Parameters").getNumChildren(), 2);
}

} // namespace
