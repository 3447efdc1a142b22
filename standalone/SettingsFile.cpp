#include "SettingsFile.h"

#include "core/RegularFile.h"

#include <algorithm>
#include <string_view>

#include "core/WindowsHeaders.h"

#if ! JUCE_WINDOWS
 #include <cstdio>
#endif

namespace vendrel
{
namespace
{

// The names JUCE's PropertiesFile gives its XML.
constexpr auto documentTag = "PROPERTIES";
constexpr auto valueTag = "VALUE";
constexpr auto nameAttribute = "name";
constexpr auto valueAttribute = "val";

/** The key under which JUCE's standalone holder saves the plug-in's state,
    as "size.characters" base-64 text. JUCE's decoder allocates the size it
    claims before it reads a character. */
constexpr auto pluginStateKey = "filterState";

constexpr int millisecondsBeforeSaving = 3000;

/** Why a saved plug-in state would not decode within bounds; empty when it does. */
juce::String checkBase64State (const juce::String& text)
{
    if (text.isEmpty())
        return {};

    const auto dot = text.indexOfChar ('.');
    const auto digits = text.substring (0, juce::jmax (0, dot));

    if (dot <= 0 || dot > 10 || ! digits.containsOnly ("0123456789"))
        return "its saved plug-in state is not base-64 text";

    // JUCE's encoder writes only these characters after the size.
    static const juce::String alphabet (".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+");
    const auto characters = text.substring (dot + 1);

    if (! characters.containsOnly (alphabet))
        return "its saved plug-in state is not base-64 text";

    const auto claimed = digits.getLargeIntValue();
    const auto holds = (juce::int64) characters.length() * 6 / 8 + 1;

    if (claimed > SettingsFile::maximumStateBytes || claimed > holds)
        return "its saved plug-in state claims " + juce::String (claimed) + " bytes, but "
               + (claimed > holds ? "its text holds " + juce::String (holds)
                                  : "a state holds at most " + juce::String (SettingsFile::maximumStateBytes));

    return {};
}

/** Renames whatever the path names, of any type, without opening it and
    without falling back to a copy (which would read a FIFO or a device). */
bool renameOnly (const juce::File& from, const juce::File& to)
{
   #if JUCE_WINDOWS
    return MoveFileW (from.getFullPathName().toWideCharPointer(), to.getFullPathName().toWideCharPointer()) != 0;
   #else
    return std::rename (from.getFullPathName().toRawUTF8(), to.getFullPathName().toRawUTF8()) == 0;
   #endif
}

bool looksLikeXml (const juce::String& value)
{
    return value.trimStart().startsWithChar ('<');
}

/** A value as XML, through the plug-in's guarded reader: JUCE's own parser
    recurses once per level of nesting, however deep. */
std::unique_ptr<juce::XmlElement> valueAsXml (const juce::String& value)
{
    const auto utf8 = value.toStdString();
    return bk::StateBlob::readXml (utf8.data(), utf8.size(), (size_t) SettingsFile::maximumFileBytes);
}

} // namespace

SettingsFile::SettingsFile (const juce::File& settingsFile)
    : juce::PropertySet (false), file (settingsFile)
{
    load();
}

SettingsFile::~SettingsFile()
{
    saveIfNeeded();
}

juce::String SettingsFile::movedAsideName (const juce::File& damagedFile, juce::Time time)
{
    return damagedFile.getFileName() + ".damaged-" + time.formatted ("%Y%m%d-%H%M%S");
}

void SettingsFile::load()
{
    const auto contents = bk::files::readRegularFile (file, (size_t) maximumFileBytes);

    if (contents.status == bk::files::ReadStatus::missing)
    {
        outcome = Outcome::noFile;
        return;
    }

    if (! contents.ok())
        return moveAside (contents.problemText);

    const auto* text = static_cast<const char*> (contents.data.getData());

    // JUCE's parser appends each character reference to the text before it,
    // measuring that text every time: many of them take quadratic time.
    if (std::count (text, text + contents.data.getSize(), '&') > maximumCharacterReferences)
        return moveAside ("it holds more than " + juce::String (maximumCharacterReferences) + " character references");

    // Entries are counted before parsing, which would drop the excess and
    // report it as a saved state's.
    const std::string_view view (text, contents.data.getSize());
    const std::string_view entryStart ("<VALUE");
    int entries = 0;

    for (auto at = view.find (entryStart); at != std::string_view::npos && entries <= maximumKeys;
         at = view.find (entryStart, at + entryStart.size()))
        ++entries;

    if (entries > maximumKeys)
        return moveAside ("it holds more than " + juce::String (maximumKeys) + " entries");

    const auto document = bk::StateBlob::readXml (text, contents.data.getSize(), (size_t) maximumFileBytes);

    if (document == nullptr || ! document->hasTagName (documentTag))
        return moveAside ("it is not a settings document (its XML is damaged, cut off or of another kind)");

    if (document->getNumChildElements() > maximumKeys)
        return moveAside ("it holds more than " + juce::String (maximumKeys) + " entries");

    juce::StringPairArray values;

    for (auto* entry : document->getChildWithTagNameIterator (valueTag))
    {
        const auto name = entry->getStringAttribute (nameAttribute);

        if (name.isEmpty())
            continue;

        const auto* child = entry->getFirstChildElement();
        const auto value = child != nullptr ? child->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader())
                                            : entry->getStringAttribute (valueAttribute);

        if (name == pluginStateKey)
            if (const auto problem = checkBase64State (value); problem.isNotEmpty())
                return moveAside (problem);

        if (child == nullptr && looksLikeXml (value) && valueAsXml (value) == nullptr)
            return moveAside ("its value \"" + name + "\" is damaged XML");

        values.set (name, value);
    }

    const juce::ScopedLock scopedLock (getLock());
    getAllProperties().addArray (values);
    outcome = Outcome::loaded;
}

void SettingsFile::moveAside (const juce::String& reason)
{
    outcome = Outcome::damaged;
    damage = reason;

    // Never over an earlier copy.
    const auto name = movedAsideName (file, juce::Time::getCurrentTime());
    auto target = file.getSiblingFile (name);

    for (int suffix = 2; target.exists() || target.isSymbolicLink(); ++suffix)
        target = file.getSiblingFile (name + "-" + juce::String (suffix));

    if (! renameOnly (file, target))
    {
        writable = false;
        return;
    }

    movedAside = target;
    needsWriting = true;
    save();
}

juce::String SettingsFile::toXmlText() const
{
    juce::XmlElement document (documentTag);
    const juce::ScopedLock scopedLock (getLock());
    const auto& stored = const_cast<SettingsFile*> (this)->getAllProperties();

    for (int i = 0; i < stored.size(); ++i)
    {
        auto* entry = document.createNewChildElement (valueTag);
        const auto& value = stored.getAllValues()[i];
        entry->setAttribute (nameAttribute, stored.getAllKeys()[i]);

        // As PropertiesFile: a value that is XML is stored as an element.
        if (auto xml = looksLikeXml (value) ? valueAsXml (value) : nullptr)
            entry->addChildElement (xml.release());
        else
            entry->setAttribute (valueAttribute, value);
    }

    return document.toString();
}

bool SettingsFile::save()
{
    stopTimer();

    if (! writable || ! file.getParentDirectory().createDirectory())
        return false;

    const auto text = toXmlText();
    juce::TemporaryFile temporary (file);

    {
        juce::FileOutputStream out (temporary.getFile());

        if (! out.openedOk() || ! out.writeText (text, false, false, nullptr))
            return false;

        out.flush();

        if (out.getStatus().failed())
            return false;
    }

    // A short write (a full disk) must not replace a good file.
    if (temporary.getFile().getSize() != (juce::int64) text.getNumBytesAsUTF8() || ! temporary.overwriteTargetFileWithTemporary())
        return false;

    needsWriting = false;
    return true;
}

bool SettingsFile::saveIfNeeded()
{
    return ! needsWriting || save();
}

void SettingsFile::propertyChanged()
{
    needsWriting = true;

    if (writable)
        startTimer (millisecondsBeforeSaving);
}

void SettingsFile::timerCallback()
{
    save();
}

} // namespace vendrel
