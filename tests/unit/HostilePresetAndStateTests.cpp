// Hostile documents through the plug-in's two readers: the saved state
// (setStateInformation) and preset files. Each ends with its documented
// outcome, within a generous CPU-time budget, and a refused document leaves
// the state as it was.

#include "core/DecimalNumber.h"
#include "core/ModulatorMatrix.h"
#include "core/PresetFiles.h"
#include "core/StateBlob.h"
#include "support/HostileInputs.h"
#include "support/PresetFolders.h"
#include "support/ProcessorFixture.h"

#include <algorithm>
#include <ctime>
#include <functional>
#include <optional>
#include <set>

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
    // The cast comes before the division, because where clock_t is an integer type the division
    // alone would drop the fraction and 0.9 seconds would read as 0.
    const auto start = std::clock();
    function();
    return (double) (std::clock() - start) / CLOCKS_PER_SEC;
}

// The limit is compared after the measured call has returned, so it fails a slow document but does
// not interrupt one that never ends.
constexpr double generousCpuSeconds = 20.0;

using hostile::stateDocuments;
using hostile::presetDocuments;
using hostile::pluginBlob;

std::string nameOf (const ::testing::TestParamInfo<size_t>& info)
{
    return stateDocuments()[info.param].name;
}

// The parameter is an index into stateDocuments(). WithParamInterface is mixed in, rather than
// TestWithParam, because VendrelFixture already brings the ::testing::Test base and a second one
// would make it ambiguous.
class HostilePresetAndStateRestore : public VendrelFixture, public ::testing::WithParamInterface<size_t> {};

// Gives the processor a state of its own, restores the document over it and saves. A refused
// document must leave the save byte for byte the same; an accepted one must bring its two
// parameter values and then survive another load and save unchanged.
TEST_P (HostilePresetAndStateRestore, EndsWithItsOutcomeAndSavesQuickly)
{
    const auto& document = stateDocuments()[GetParam()];

    // Parameters, properties and attributes are all given something to lose, so that a refused
    // document which had already cleared or replaced one of them would show up in the comparison
    // of the two saves.
    setParameter (params::tapeDrive.id, 42.0f);
    setParameter (params::delayFeedback.id, 80.0f);
    processor->properties.setProperty ("someKey", 3, nullptr);
    processor->attributes.setProperty ("preset", "/somewhere/My.preset", nullptr);

    // Taken after the settings above and before the restore; an earlier snapshot would differ from
    // the later one even when the refusal worked.
    juce::MemoryBlock before;
    processor->getStateInformation (before);

    const auto blob = pluginBlob (document.text);
    juce::MemoryBlock after;

    // Saving is timed together with restoring, since a document that loads quickly could still
    // leave a tree that is slow to write.
    const auto seconds = cpuSecondsOf ([&]
    {
        processor->setStateInformation (blob.getData(), (int) blob.getSize());
        processor->getStateInformation (after);
    });

    EXPECT_LT (seconds, generousCpuSeconds);

    if (document.outcome == hostile::Outcome::refused)
    {
        // Comparing whole blobs covers everything that is saved, not just the four values set
        // above.
        EXPECT_EQ (before, after);
        return;
    }

    EXPECT_FLOAT_EQ (processor->parameterState.getRawParameterValue (params::tapeDrive.id)->load(), hostile::appliedDrive);
    EXPECT_FLOAT_EQ (processor->parameterState.getRawParameterValue (params::delayFeedback.id)->load(), hostile::appliedFeedback);

    // What was kept is within the counts and reads back as it was saved.
    EXPECT_LE (processor->properties.getNumProperties(), bk::StateBlob::maximumAttributesPerElement + 1);   // and "dirty"
    // The limit holds for what the processor keeps after the restore, not merely for what the
    // reader returned.
    EXPECT_LE (processor->properties.getNumChildren(), bk::StateBlob::maximumChildrenPerElement);

    // A new processor takes the save, so nothing left over in the first one can stand in for data
    // the save lost. Equal bytes mean that saving has settled: one more load and save neither
    // drops nor adds anything.
    auto second = std::make_unique<VendrelAudioProcessor>();
    second->setStateInformation (after.getData(), (int) after.getSize());
    juce::MemoryBlock again;
    second->getStateInformation (again);
    EXPECT_EQ (after, again);
}

// The cast on 0 is needed because Range takes both ends as one type, and size() gives a size_t.
INSTANTIATE_TEST_SUITE_P (Documents, HostilePresetAndStateRestore,
                          ::testing::Range ((size_t) 0, stateDocuments().size()), nameOf);

class HostilePresetFile : public ::testing::TestWithParam<size_t> {};

// Reads the document through the preset reader alone, without a processor, so the checks look at
// the tree it returns and not at parameters that have been set from it.
TEST_P (HostilePresetFile, EndsWithItsOutcome)
{
    const auto& document = presetDocuments()[GetParam()];
    TemporaryPresetFolders folders;
    const auto file = folders.root.getChildFile ("hostile.preset");
    ASSERT_TRUE (file.replaceWithData (document.text.data(), document.text.size()));
    // The document has to fit the file limit, so that a refusal below is owed to its content and
    // not to its size.
    ASSERT_LE (file.getSize(), bk::presets::maximumFileBytes);

    juce::ValueTree state;
    EXPECT_LT (cpuSecondsOf ([&] { state = bk::presets::readPresetFile (file); }), generousCpuSeconds);

    if (document.outcome == hostile::Outcome::refused)
    {
        // The reader reports a refusal by returning an invalid tree, which is also what the
        // default-constructed state is before the call.
        EXPECT_FALSE (state.isValid());
        return;
    }

    ASSERT_TRUE (state.isValid());
    const auto parameters = state.getChildWithName ("Parameters");
    // The values come straight from the tree, with no parameter range in between to round them, so
    // they are compared exactly. An absent entry would give an invalid child, whose value reads as
    // 0.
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
    // Names count from a0, so with a limit of N the kept ones are a0 to a(N-1), and aN is the one
    // attribute too many.
    EXPECT_FALSE (properties.hasProperty ("a" + juce::String (bk::StateBlob::maximumAttributesPerElement)));
    EXPECT_EQ (properties.getNumChildren(), bk::StateBlob::maximumChildrenPerElement);
    // Both parameter entries and the attributes below come after the overfull element, so they
    // show that reading went on past what was dropped.
    EXPECT_EQ (state.getChildWithName ("Parameters").getNumChildren(), 2);
    EXPECT_EQ (state.getChildWithName ("Attributes")["colour"].toString(), "ff000000");
}

TEST (HostilePresetAndStateLimits, CharacterReferencesAreReadUpToTheirBoundAndATextWithMoreIsRefused)
{
    // JUCE's parser slows with the square of their number: a text holding
    // more than the bound is refused before it is parsed, one within it reads.
    const auto withReferences = [] (size_t count)
    {
        // The references sit in an attribute value of an otherwise ordinary state, leaving their
        // number as the one thing that varies between the texts.
        return hostile::state ("<Attributes colour=\"ff000000\" note=\"" + hostile::repeated ("&amp;", (int) count) + "\"/>");
    };

    const auto within = withReferences (bk::StateBlob::maximumCharacterReferences);
    const auto state = bk::StateBlob::readText (within.data(), within.size());
    ASSERT_TRUE (state.isValid());
    // Five characters of text, "&amp;", become one "&" in the value, so its length equals the
    // number of references and shows that none was lost at the bound itself.
    EXPECT_EQ (state.getChildWithName ("Attributes")["note"].toString().length(), (int) bk::StateBlob::maximumCharacterReferences);

    // One more than the bound pins the edge; 800,000 is the size of document the refusal is meant
    // for. The cast gives both list entries the same type, as the braced list requires.
    for (const auto count : { bk::StateBlob::maximumCharacterReferences + 1, (size_t) 800000 })
    {
        const auto beyond = withReferences (count);
        EXPECT_FALSE (bk::StateBlob::readText (beyond.data(), beyond.size()).isValid()) << count << " references";
    }
}

TEST (HostilePresetAndStateLimits, TheDocumentKeepsAtMostItsTotalOfElements)
{
    // Many elements spread over many parents, each parent within its own count.
    const auto group = "<g>" + hostile::repeated ("<c/>", 1000) + "</g>";
    // Each group counts as 1,001 elements, itself and its 1,000 children, so the 40 groups hold
    // 40,040. Neither 40 groups nor 1,000 children passes the limit for one parent, which leaves
    // the document's total as the limit that acts.
    const auto text = hostile::state ("<Properties>" + hostile::repeated (group, 40) + "</Properties>");

    const auto state = bk::StateBlob::readText (text.data(), text.size());
    ASSERT_TRUE (state.isValid());

    int elements = 0;
    // A std::function, because the lambda calls itself by name, which a lambda held in an auto
    // variable could not do here. It counts the node it is given, so the root is included in the
    // total.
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

// --- a state with thousands of copies of one parameter -------------------------------

/** A state as a damaged project holds it: the smear's entry, 5,000 copies
    of the feedback's, some junk, then every other parameter (past the
    reader's 4,096 children, so those are dropped when it is read). */
std::string duplicatedState()
{
    // The smear's entry is child 1 and copies of the feedback fill children 2 to 4,096. The
    // remaining 905 copies, the unknown parameter and the junk element fall past the limit along
    // with the entries added below.
    std::string parameters = "<PARAM id=\"TapeSmear\" value=\"61\"/>"
                           + hostile::repeated ("<PARAM id=\"DelayFeedback\" value=\"33\"/>", 5000)
                           + "<PARAM id=\"NoSuchParameter\" value=\"1\"/><Junk id=\"TapeWarble\"/>";

    // The IDs are compared as juce::String, by their text. Both parameters skipped here already
    // have entries above.
    for (const auto* spec : params::all)
        if (juce::String (spec->id) != params::delayFeedback.id && juce::String (spec->id) != params::tapeSmear.id)
            parameters += "<PARAM id=\"" + std::string (spec->id) + "\" value=\"" + std::to_string ((int) spec->defaultValue) + "\"/>";

    return "<State><Parameters>" + parameters + "</Parameters><Properties/></State>";
}

/** One entry per parameter, each a PARAM with an ID and a value only. */
void expectOneEntryPerParameter (const juce::ValueTree& saved)
{
    // Holds for the blob's tree and the preset's alike, as both keep their entries under a
    // "Parameters" child.
    const auto parameters = saved.getChildWithName ("Parameters");
    std::set<juce::String> ids;

    for (const auto& entry : parameters)
    {
        EXPECT_TRUE (entry.hasType ("PARAM"));
        EXPECT_EQ (entry.getNumProperties(), 2);
        // insert() reports false for an ID that is already in the set, so a second copy fails here
        // and is named in the message.
        EXPECT_TRUE (ids.insert (entry["id"].toString()).second) << entry["id"].toString();
    }

    // A parameter missing from the save makes the set too small; an extra one, such as
    // NoSuchParameter, makes it too large.
    EXPECT_EQ (ids.size(), params::all.size());
}

class DuplicatedParameters : public VendrelFixture {};

// Loads the damaged state, changes two parameters, saves, and opens the save in a new processor.
// The save must hold a full set of single entries, and both the loaded values and the later
// changes must come back.
TEST_F (DuplicatedParameters, AStateHealsOnItsNextSaveAndSettingsMadeAfterLoadingItSurvive)
{
    const auto blob = pluginBlob (duplicatedState());
    processor->setStateInformation (blob.getData(), (int) blob.getSize());
    EXPECT_FLOAT_EQ (processor->parameterState.getRawParameterValue (params::delayFeedback.id)->load(), 33.0f);
    EXPECT_FLOAT_EQ (processor->parameterState.getRawParameterValue (params::tapeSmear.id)->load(), 61.0f);

    // The entries for these two lie past the reader's limit, so the document as read brings none
    // for them. A change made now must still reach the save, which the reopened processor checks.
    setParameter (params::tapeDrive.id, 77.0f);
    setParameter (params::tapeStyle.id, 2.0f);   // C

    juce::MemoryBlock saved;
    processor->getStateInformation (saved);
    // Checked on the blob read back, before a processor takes it, because a processor could hide
    // duplicates by applying them one over the other.
    expectOneEntryPerParameter (bk::StateBlob::read (saved.getData(), (int) saved.getSize()));

    auto reopened = std::make_unique<VendrelAudioProcessor>();
    reopened->setStateInformation (saved.getData(), (int) saved.getSize());
    EXPECT_FLOAT_EQ (reopened->parameterState.getRawParameterValue (params::tapeDrive.id)->load(), 77.0f);
    EXPECT_FLOAT_EQ (reopened->parameterState.getRawParameterValue (params::tapeStyle.id)->load(), 2.0f);
    EXPECT_FLOAT_EQ (reopened->parameterState.getRawParameterValue (params::delayFeedback.id)->load(), 33.0f);
    EXPECT_FLOAT_EQ (reopened->parameterState.getRawParameterValue (params::tapeSmear.id)->load(), 61.0f);
}

// The same healing along the preset path: the file is read, applied, written over itself and read
// again.
TEST_F (DuplicatedParameters, APresetHealsWhenSavedAgain)
{
    TemporaryPresetFolders folders;
    const auto file = folders.root.getChildFile ("Damaged.preset");
    const auto text = duplicatedState();
    ASSERT_TRUE (file.replaceWithData (text.data(), text.size()));

    processor->setState (bk::presets::readPresetFile (file));
    setParameter (params::tapeDrive.id, 77.0f);
    setParameter (params::tapeStyle.id, 2.0f);
    // Writing to the same file replaces the damaged text, so the tree read next can owe nothing to
    // it.
    ASSERT_TRUE (bk::presets::writePresetFile (file, processor->getState (false)));

    const auto reread = bk::presets::readPresetFile (file);
    expectOneEntryPerParameter (reread);

    auto reopened = std::make_unique<VendrelAudioProcessor>();
    // The reread tree goes into a new processor, since the old one already holds the expected
    // values.
    reopened->setState (reread);
    EXPECT_FLOAT_EQ (reopened->parameterState.getRawParameterValue (params::tapeDrive.id)->load(), 77.0f);
    EXPECT_FLOAT_EQ (reopened->parameterState.getRawParameterValue (params::tapeStyle.id)->load(), 2.0f);
    EXPECT_FLOAT_EQ (reopened->parameterState.getRawParameterValue (params::delayFeedback.id)->load(), 33.0f);
}

// --- numbers --------------------------------------------------------------------------

struct NumberText { const char* what; const char* text; std::optional<double> value; };

// GoogleTest finds this by argument type. Without it, a failing row would be printed as raw bytes,
// pointers included.
void PrintTo (const NumberText& number, std::ostream* os) { *os << number.what; }

const std::vector<NumberText>& numberTexts()
{
    // In the first row, 4294967297 is 2^32 + 1, so a 32-bit exponent keeps 1 and the text becomes
    // 5e1, or 50. Some rows are refused for their form although they have a value: "2e0001" would
    // be 20, and the long row of zeros 50.
    static const std::vector<NumberText> texts {
        // JUCE's reader wraps this exponent and read 50.
        { "ExponentThatWraps", "5e4294967297", std::nullopt },
        // Undefined behaviour in JUCE's reader (its exponent overflows an int).
        { "ExponentThatOverflows", ".00E3000190734863", std::nullopt },
        { "TooLarge", "1e400", std::nullopt },
        { "TooLargeNegative", "-1e400", std::nullopt },
        { "TooSmall", "1e-400", std::nullopt },
        { "FourExponentDigits", "2e0001", std::nullopt },
        { "LongerThanAnySavedNumber", "0000000000000000000000000000000000000000000000000000000000000000050", std::nullopt },
        { "TwoSigns", "+-5", std::nullopt },
        { "TwoPoints", "1.2.3", std::nullopt },
        { "BareExponent", "e5", std::nullopt },
        { "EmptyExponent", "5e", std::nullopt },
        { "Words", "abc", std::nullopt },
        { "Hexadecimal", "0x50", std::nullopt },
        { "NotANumber", "nan", std::nullopt },
        { "Infinity", "inf", std::nullopt },
        { "Empty", "", std::nullopt },
        { "Plain", "42.5", 42.5 },
        { "Spaces", "  25 ", 25.0 },
        { "LeadingPlus", "+7", 7.0 },
        { "Exponent", "2.5e1", 25.0 },
        { "SignedExponent", ".5E+2", 50.0 },
        { "NegativeExponent", "3000e-2", 30.0 },
        { "TrailingPoint", "12.", 12.0 },
        { "NegativeZero", "-0.0", -0.0 },
        { "AsTheFrameworkWritesIt", "30.00000190734863", 30.00000190734863 },
    };

    return texts;
}

class BoundedNumberParser : public ::testing::TestWithParam<NumberText> {};

TEST_P (BoundedNumberParser, ReadsPlainDecimalsOnly)
{
    const auto parsed = bk::parseDecimalNumber (GetParam().text);

    // Fatal on a mismatch, as the comparison below dereferences both optionals after testing just
    // one of them.
    ASSERT_EQ (parsed.has_value(), GetParam().value.has_value());

    if (parsed.has_value())
    {
        // Exact equality: the parser must arrive at the same double as the compiler does for the
        // literal. Since -0.0 == 0.0, the sign of the negative zero is not checked.
        EXPECT_EQ (*parsed, *GetParam().value);
    }
}

INSTANTIATE_TEST_SUITE_P (Texts, BoundedNumberParser, ::testing::ValuesIn (numberTexts()),
                          [] (const auto& testInfo) { return std::string (testInfo.param.what); });

class NumberInARestoredValue : public VendrelFixture, public ::testing::WithParamInterface<NumberText> {};

TEST_P (NumberInARestoredValue, AppliesANumberAndIgnoresTheRestInStatesAndPresets)
{
    // The smear's range (0 to 100) holds every accepted value of the table but
    // the negative zero, which it clamps to 0.
    const auto expected = GetParam().value.has_value() ? std::clamp ((float) *GetParam().value, 0.0f, 100.0f) : 17.0f;
    const auto text = "<State><Parameters><PARAM id=\"TapeSmear\" value=\"" + std::string (GetParam().text)
                    + "\"/></Parameters></State>";

    // 17 marks a value that was left alone. No accepted number in the table equals it, so applied
    // and ignored texts can be told apart: "3000e-2" must give 30, while "5e4294967297" must leave
    // 17.
    setParameter (params::tapeSmear.id, 17.0f);
    const auto blob = pluginBlob (text);
    processor->setStateInformation (blob.getData(), (int) blob.getSize());
    EXPECT_FLOAT_EQ (processor->parameterState.getRawParameterValue (params::tapeSmear.id)->load(), expected);

    // What is ignored is not saved again: the kept value is.
    const auto saved = processor->getState (false).getChildWithName ("Parameters").getChildWithProperty ("id", params::tapeSmear.id);
    EXPECT_FLOAT_EQ ((float) saved["value"], expected);

    // Set back before the preset half. Otherwise the value applied from the state, say 42.5, would
    // still be in place and the last check would pass even if the preset did nothing.
    setParameter (params::tapeSmear.id, 17.0f);
    TemporaryPresetFolders folders;
    const auto file = folders.root.getChildFile ("Numbers.preset");
    ASSERT_TRUE (file.replaceWithData (text.data(), text.size()));
    processor->setState (bk::presets::readPresetFile (file));
    EXPECT_FLOAT_EQ (processor->parameterState.getRawParameterValue (params::tapeSmear.id)->load(), expected);
}

INSTANTIATE_TEST_SUITE_P (Texts, NumberInARestoredValue, ::testing::ValuesIn (numberTexts()),
                          [] (const auto& testInfo) { return std::string (testInfo.param.what); });

// Unlike a parameter, which keeps its earlier value, a route field with a refused number becomes
// 0, and the route itself stays.
TEST (NumberInARestoredRoute, AModulationValueThatIsNotANumberReadsAsZero)
{
    // The tree has three levels: the modulators, a target named after the parameter it moves, and
    // one child per source holding its settings.
    juce::ValueTree modulators ("Modulators");
    juce::ValueTree target (params::tapeDrive.id);

    for (const auto* text : { "5e4294967297", ".00E3000190734863", "0.75" })
    {
        // The name uses the child count before this route is appended, so the three texts become
        // Src0, Src1 and Src2 in order.
        juce::ValueTree route ("Src" + juce::String (target.getNumChildren()));
        route.setProperty ("Depth", text, nullptr);
        route.setProperty ("Curve", text, nullptr);
        // This is the lowest 32-bit integer as text. It is not zero, so the flag has to read as
        // true.
        route.setProperty ("Bipolar", "-2147483648", nullptr);
        target.appendChild (route, nullptr);
    }

    modulators.appendChild (target, nullptr);
    bk::ModulatorMatrix matrix;
    matrix.deserialize (modulators);

    for (const auto* source : { "Src0", "Src1" })
    {
        const auto route = matrix.getConnection (params::tapeDrive.id, source);
        // Fatal, because the lines below dereference the route; it also shows that the bad numbers
        // did not cost the connection.
        ASSERT_NE (route, nullptr);
        EXPECT_EQ (route->depth.load(), 0.0f) << source;
        EXPECT_EQ (route->curve.load(), 0.0f) << source;
        EXPECT_TRUE (route->bipolar.load()) << source;
    }

    // The valid text is read from the same tree, so the zeros above come from refused numbers and
    // not from settings that were never read.
    EXPECT_FLOAT_EQ (matrix.getConnection (params::tapeDrive.id, "Src2")->depth.load(), 0.75f);
}

} // namespace
