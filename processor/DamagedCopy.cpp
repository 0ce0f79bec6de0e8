#include "processor/DamagedCopy.h"

namespace larimozx
{
namespace
{
bool holds (const juce::File& file, const juce::MemoryBlock& bytes)
{
    if (file.getSize() != static_cast<juce::int64> (bytes.getSize()))
        return false;

    juce::MemoryBlock contents;
    return file.loadFileAsData (contents) && contents == bytes;
}
} // namespace

juce::File DamagedCopy::keep (const juce::File& file)
{
    juce::MemoryBlock original;
    if (! file.existsAsFile() || ! file.loadFileAsData (original))
        return {};

    // A copy from an earlier start with the same bytes is kept already.
    const auto name = file.getFileName();
    for (const auto& earlier : file.getParentDirectory().findChildFiles (juce::File::findFiles, false, name + "*.damaged"))
        if (holds (earlier, original))
            return earlier;

    auto copy = file.getSiblingFile (name + ".damaged");
    if (copy.exists())
        copy = copy.getNonexistentSibling (false);

    bool written = false;
    {
        juce::FileOutputStream out (copy);
        if (out.openedOk() && out.write (original.getData(), original.getSize()))
        {
            out.flush();
            written = out.getStatus().wasOk();
        }
    }

    // Only bytes read back from the disk prove the copy.
    if (written && holds (copy, original))
        return copy;

    copy.deleteFile();
    return {};
}
} // namespace larimozx
