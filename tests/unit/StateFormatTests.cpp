#include "core/StateBlob.h"
#include "support/ProcessorFixture.h"

#include <cstring>

namespace
{

using StateFormatTest = vendrel::test::VendrelFixture;

juce::MemoryBlock blobWithHeader (juce::uint32 magic, juce::uint32 length, const juce::String& text)
{
    juce::MemoryOutputStream out;
    out.writeInt ((int) magic);
    out.writeInt ((int) length);
    out.write (text.toRawUTF8(), text.getNumBytesAsUTF8());
    out.writeByte (0);
    return out.getMemoryBlock();
}

juce::MemoryBlock blobFor (const juce::String& xml)
{
    return blobWithHeader (0x21324356, (juce::uint32) xml.getNumBytesAsUTF8(), xml);
}

juce::StringArray childTypes (const juce::ValueTree& tree)
{
    juce::StringArray types;
    for (const auto& child : tree)
        types.add (child.getType().toString());
    return types;
}

juce::String xmlOf (const juce::ValueTree& tree)
{
    return tree.toXmlString (juce::XmlElement::TextFormat().singleLine().withoutHeader());
}

TEST_F (StateFormatTest, FreshPluginSavesTheFullTreeWithOnlyTheColourAttribute)
{
    juce::MemoryBlock blob;
    processor->getStateInformation (blob);
    const auto state = bk::StateBlob::read (blob.getData(), (int) blob.getSize());
    ASSERT_TRUE (state.isValid());

    EXPECT_EQ (childTypes (state), juce::StringArray ({ "Parameters", "Properties", "Serialized", "Modulators", "Attributes" }));
    EXPECT_EQ (state.getChildWithName ("Parameters").getNumChildren(), (int) params::all.size());
    EXPECT_EQ (state.getChildWithName ("Properties").getNumProperties(), 0);
    EXPECT_EQ (state.getChildWithName ("Properties").getNumChildren(), 0);

    const auto serialized = state.getChildWithName ("Serialized");
    EXPECT_EQ (childTypes (serialized), juce::StringArray ({ "AudioProcessor", "Delay", "Display", "Tape" }));
    for (const auto& child : serialized)
        EXPECT_EQ (child.getNumChildren() + child.getNumProperties(), 0) << child.getType().toString();

    EXPECT_EQ (state.getChildWithName ("Modulators").getNumChildren(), 0);

    const auto attributes = state.getChildWithName ("Attributes");
    EXPECT_EQ (attributes.getNumProperties(), 1);
    EXPECT_EQ (attributes["colour"].toString(), "ff808080");
    EXPECT_EQ (attributes.getNumChildren(), 0);
}

TEST_F (StateFormatTest, BlobIsMagicLengthSingleLineXmlWithoutDeclarationAndAZeroByte)
{
    juce::MemoryBlock blob;
    processor->getStateInformation (blob);
    ASSERT_GT (blob.getSize(), 9u);

    const auto* bytes = static_cast<const char*> (blob.getData());
    EXPECT_EQ (std::memcmp (bytes, "VC2!", 4), 0);

    const auto length = juce::ByteOrder::littleEndianInt (bytes + 4);
    EXPECT_EQ ((size_t) length + 9, blob.getSize());
    EXPECT_EQ (bytes[blob.getSize() - 1], 0);

    const auto text = juce::String::fromUTF8 (bytes + 8, (int) length);
    EXPECT_TRUE (text.startsWith ("<State>"));
    EXPECT_FALSE (text.containsChar ('\n'));
    EXPECT_TRUE (text.contains ("<PARAM id=\"TapeDrive\" value=\"10.0\"/>"));
}

TEST_F (StateFormatTest, RestoreThenSaveGivesTheSameTreeApartFromDirty)
{
    setParameter (params::tapeDrive.id, 73.0f);
    setParameter (params::delayTimeSync.id, 1.0f);
    processor->properties.setProperty ("unknownKey", "kept", nullptr);
    processor->attributes.setProperty ("scale", 1.5, nullptr);

    juce::MemoryBlock first;
    processor->getStateInformation (first);

    auto second = std::make_unique<VendrelAudioProcessor>();
    second->setStateInformation (first.getData(), (int) first.getSize());

    juce::MemoryBlock again;
    second->getStateInformation (again);

    auto expected = bk::StateBlob::read (first.getData(), (int) first.getSize());
    expected.getChildWithName ("Properties").setProperty ("dirty", false, nullptr);

    EXPECT_EQ (xmlOf (bk::StateBlob::read (again.getData(), (int) again.getSize())), xmlOf (expected));
    EXPECT_FLOAT_EQ (second->parameterState.getRawParameterValue (params::tapeDrive.id)->load(), 73.0f);
    EXPECT_EQ (second->attributes["scale"].toString(), "1.5");
}

//==============================================================================
struct BadBlob
{
    const char* name;
    juce::MemoryBlock blob;
};

std::vector<BadBlob> makeBadBlobs();

const std::vector<BadBlob>& badBlobs()
{
    static const auto blobs = makeBadBlobs();
    return blobs;
}

std::vector<BadBlob> makeBadBlobs()
{
    const juce::String otherRoot = "<Preset><Parameters><PARAM id=\"TapeDrive\" value=\"99\"/></Parameters></Preset>";
    const juce::String good = "<State><Parameters><PARAM id=\"TapeDrive\" value=\"99\"/></Parameters></State>";

    const auto deep = "<State>" + juce::String::repeatedString ("<a>", 100000);

    auto shortBlob = blobFor (good);
    shortBlob.setSize (8);

    std::vector<BadBlob> blobs;
    blobs.push_back ({ "Empty", {} });
    blobs.push_back ({ "ShorterThanNineBytes", shortBlob });
    blobs.push_back ({ "WrongMagic", blobWithHeader (0x21324357, (juce::uint32) good.length(), good) });
    blobs.push_back ({ "ZeroLength", blobWithHeader (0x21324356, 0, good) });
    blobs.push_back ({ "TopBitSetInLength", blobWithHeader (0x21324356, 0x80000010u, good) });
    blobs.push_back ({ "NotXml", blobFor ("this is not xml at all") });
    blobs.push_back ({ "TruncatedXml", blobFor (good.dropLastCharacters (12)) });
    blobs.push_back ({ "AnotherRoot", blobFor (otherRoot) });
    blobs.push_back ({ "DeeplyNested", blobFor (deep) });
    // Found by fuzzing: a broken multi-byte sequence made the XML parser read past the text.
    blobs.push_back ({ "InvalidUtf8", blobFor ("<State><Properties dirty=\"2\"><C<Properties dirty=></Sta\xd3" "e>") });
    blobs.push_back ({ "BinaryGarbage", juce::MemoryBlock ("VC2!\xff\xff\xff\x7f\x01\x02\x03", 11) });
    return blobs;
}

class BadStateBlob : public StateFormatTest, public ::testing::WithParamInterface<size_t> {};

TEST_P (BadStateBlob, ChangesNothing)
{
    const auto& bad = badBlobs()[GetParam()];
    SCOPED_TRACE (bad.name);

    setParameter (params::tapeDrive.id, 42.0f);
    processor->attributes.setProperty ("preset", "/somewhere/My.preset", nullptr);
    processor->properties.setProperty ("someKey", 3, nullptr);

    juce::MemoryBlock before;
    processor->getStateInformation (before);

    processor->setStateInformation (bad.blob.getData(), (int) bad.blob.getSize());

    juce::MemoryBlock after;
    processor->getStateInformation (after);
    EXPECT_EQ (before, after);
}

INSTANTIATE_TEST_SUITE_P (StateFormat, BadStateBlob, ::testing::Range ((size_t) 0, badBlobs().size()),
                          [] (const auto& testInfo) { return std::string (badBlobs()[testInfo.param].name); });

TEST_F (StateFormatTest, HugeButShallowXmlIsAccepted)
{
    juce::String xml = "<State><Parameters><PARAM id=\"TapeDrive\" value=\"64\"/></Parameters><Properties>";
    for (int i = 0; i < bk::StateBlob::maximumChildrenPerElement; ++i)
        xml << "<Item n=\"" << i << "\"/>";
    xml << "</Properties></State>";

    const auto blob = blobFor (xml);
    processor->setStateInformation (blob.getData(), (int) blob.getSize());

    EXPECT_FLOAT_EQ (processor->parameterState.getRawParameterValue (params::tapeDrive.id)->load(), 64.0f);
    EXPECT_EQ (processor->properties.getNumChildren(), bk::StateBlob::maximumChildrenPerElement);
}

TEST_F (StateFormatTest, LengthLargerThanTheDataUsesTheBytesPresent)
{
    const juce::String xml = "<state><Parameters><PARAM id=\"TapeDrive\" value=\"55\"/></Parameters></state>";
    auto blob = blobWithHeader (0x21324356, 5000, xml);
    blob.setSize (blob.getSize() - 1);   // no zero byte either

    processor->setStateInformation (blob.getData(), (int) blob.getSize());

    // The root matched without regard to case, and the value arrived.
    EXPECT_FLOAT_EQ (processor->parameterState.getRawParameterValue (params::tapeDrive.id)->load(), 55.0f);
}

TEST_F (StateFormatTest, MissingChildrenClearTheirPartsAndMissingParametersKeepTheirValues)
{
    setParameter (params::tapeDrive.id, 42.0f);
    setParameter (params::delayFeedback.id, 80.0f);
    processor->properties.setProperty ("someKey", 3, nullptr);

    const auto blob = blobFor ("<State><Parameters><PARAM id=\"DelayFeedback\" value=\"20\"/></Parameters></State>");
    processor->setStateInformation (blob.getData(), (int) blob.getSize());

    EXPECT_FLOAT_EQ (processor->parameterState.getRawParameterValue (params::delayFeedback.id)->load(), 20.0f);
    EXPECT_FLOAT_EQ (processor->parameterState.getRawParameterValue (params::tapeDrive.id)->load(), 42.0f);

    // Without "Properties" only the "dirty" flag remains; without "Attributes" every attribute goes.
    EXPECT_EQ (processor->properties.getNumProperties(), 1);
    EXPECT_EQ (processor->properties["dirty"], juce::var (false));
    EXPECT_EQ (processor->attributes.getNumProperties(), 0);
    EXPECT_EQ (processor->getColourAttribute(), 0u);

    // The parameter that was missing is still saved, with its value.
    const auto saved = processor->getState (false);
    EXPECT_EQ (saved.getChildWithName ("Parameters").getNumChildren(), (int) params::all.size());
    EXPECT_EQ ((float) saved.getChildWithName ("Parameters").getChildWithProperty ("id", params::tapeDrive.id)["value"], 42.0f);
}

TEST_F (StateFormatTest, ValuesOfTheWrongTypeAreConvertedAndNonNumbersKeepTheOldValue)
{
    setParameter (params::tapeSmear.id, 30.0f);
    setParameter (params::tapeWarble.id, 30.0f);
    setParameter (params::tapeFuzz.id, -20.0f);
    setParameter (params::delayMixAmount.id, 70.0f);
    setParameter (params::delayTimeMs.id, 300.0f);

    const auto blob = blobFor ("<State><Parameters>"
                               "<PARAM id=\"TapeDrive\" value=\"  25.5 \"/>"
                               "<PARAM id=\"TapeSmear\" value=\"nan\"/>"
                               "<PARAM id=\"TapeWarble\" value=\"inf\"/>"
                               "<PARAM id=\"TapeFuzz\" value=\"abc\"/>"
                               "<PARAM id=\"DelayMixAmount\" value=\"0x50\"/>"
                               "<PARAM id=\"DelayTimeMs\" value=\"\"/>"
                               "<PARAM id=\"DelayFeedback\" value=\"500\"/>"
                               "<PARAM id=\"NoSuchParameter\" value=\"1\"/>"
                               "</Parameters><Unknown a=\"b\"/></State>");
    processor->setStateInformation (blob.getData(), (int) blob.getSize());

    EXPECT_FLOAT_EQ (processor->parameterState.getRawParameterValue (params::tapeDrive.id)->load(), 25.5f);
    EXPECT_FLOAT_EQ (processor->parameterState.getRawParameterValue (params::tapeSmear.id)->load(), 30.0f);
    EXPECT_FLOAT_EQ (processor->parameterState.getRawParameterValue (params::tapeWarble.id)->load(), 30.0f);
    EXPECT_FLOAT_EQ (processor->parameterState.getRawParameterValue (params::tapeFuzz.id)->load(), -20.0f);
    EXPECT_FLOAT_EQ (processor->parameterState.getRawParameterValue (params::delayMixAmount.id)->load(), 70.0f);
    EXPECT_FLOAT_EQ (processor->parameterState.getRawParameterValue (params::delayTimeMs.id)->load(), 300.0f);
    EXPECT_FLOAT_EQ (processor->parameterState.getRawParameterValue (params::delayFeedback.id)->load(), 100.0f);

    // Text that is not a number is not saved again: the kept value is.
    const auto saved = processor->getState (false).getChildWithName ("Parameters");
    EXPECT_FLOAT_EQ ((float) saved.getChildWithProperty ("id", params::tapeFuzz.id)["value"], -20.0f);
    EXPECT_FLOAT_EQ ((float) saved.getChildWithProperty ("id", params::delayMixAmount.id)["value"], 70.0f);
    EXPECT_FALSE (processor->getState (false).toXmlString().contains ("abc"));
}

struct SwitchCase { const char* id; float hostValue; float savedValue; };

class SwitchRestore : public StateFormatTest, public ::testing::WithParamInterface<SwitchCase> {};

TEST_P (SwitchRestore, AnInBetweenValueBecomesTheRestoredValueAndTheHostHearsOfIt)
{
    const auto [id, hostValue, savedValue] = GetParam();
    auto* parameter = processor->parameterState.getParameter (id);
    ASSERT_NE (parameter, nullptr);

    // A host left the switch between Off and On; the state means the same side.
    parameter->setValueNotifyingHost (hostValue);

    struct Listener : juce::AudioProcessorParameter::Listener
    {
        void parameterValueChanged (int, float value) override { heard.push_back (value); }
        void parameterGestureChanged (int, bool) override {}
        std::vector<float> heard;
    } listener;
    parameter->addListener (&listener);

    const auto blob = blobFor ("<State><Parameters><PARAM id=\"" + juce::String (id) + "\" value=\""
                               + juce::String (savedValue) + "\"/></Parameters></State>");
    processor->setStateInformation (blob.getData(), (int) blob.getSize());
    parameter->removeListener (&listener);

    EXPECT_EQ (parameter->getValue(), savedValue);
    ASSERT_FALSE (listener.heard.empty());
    EXPECT_EQ (listener.heard.back(), savedValue);
}

INSTANTIATE_TEST_SUITE_P (StateFormat, SwitchRestore, ::testing::Values (
    SwitchCase { params::tapeFuzzSmooth.id, 0.3f, 0.0f },
    SwitchCase { params::tapeSpeedLink.id, 0.7f, 1.0f },
    SwitchCase { params::delayMixEnabled.id, 0.45f, 0.0f },
    SwitchCase { params::delayTimeSync.id, 0.55f, 1.0f }),
    [] (const auto& testInfo) { return std::string (testInfo.param.id); });

TEST_F (StateFormatTest, PresetFormHasNoAttributes)
{
    const auto preset = processor->getState (false);
    EXPECT_EQ (childTypes (preset), juce::StringArray ({ "Parameters", "Properties", "Serialized", "Modulators" }));
}

TEST_F (StateFormatTest, SetStateMarksThePropertiesClean)
{
    processor->properties.setProperty ("dirty", true, nullptr);
    processor->setState (processor->getState (false));
    EXPECT_EQ (processor->properties["dirty"], juce::var (false));
}

TEST_F (StateFormatTest, OversamplingRoundTripsAndAStateWithoutItRestoresOff)
{
    const auto oversampling = [this] { return (int) processor->parameterState.getRawParameterValue (params::tapeOversampling.id)->load(); };

    // Saved at 4x, restored over Off.
    setParameter (params::tapeOversampling.id, 2.0f);
    juce::MemoryBlock saved;
    processor->getStateInformation (saved);
    setParameter (params::tapeOversampling.id, 0.0f);
    processor->setStateInformation (saved.getData(), (int) saved.getSize());
    EXPECT_EQ (oversampling(), 2);

    // A project from before the setting existed was made without it.
    const auto old = blobFor ("<State><Parameters><PARAM id=\"TapeDrive\" value=\"30\"/></Parameters></State>");
    processor->setStateInformation (old.getData(), (int) old.getSize());
    EXPECT_EQ (oversampling(), 0);
    EXPECT_FLOAT_EQ (processor->parameterState.getRawParameterValue (params::tapeDrive.id)->load(), 30.0f);

    // A preset without it leaves the quality the musician chose.
    setParameter (params::tapeOversampling.id, 1.0f);
    auto preset = juce::ValueTree::fromXml ("<State><Parameters><PARAM id=\"TapeDrive\" value=\"40\"/></Parameters></State>");
    processor->setState (preset);
    EXPECT_EQ (oversampling(), 1);

    // A damaged value keeps the current one.
    const auto damaged = blobFor ("<State><Parameters><PARAM id=\"TapeOversampling\" value=\"4x\"/></Parameters></State>");
    processor->setStateInformation (damaged.getData(), (int) damaged.getSize());
    EXPECT_EQ (oversampling(), 1);
}

} // namespace
