#pragma once

#include <juce_core/juce_core.h>

namespace larimozx
{
/** Keeps a file that cannot be read as it is, beside it, before anything may
    overwrite it: "<file name>.damaged", or a free name next to that
    ("<file name>2.damaged", ...) when a different copy is already there. */
class DamagedCopy
{
public:
    /** Copies `file` and reads the copy back. Returns the copy once its bytes
        are proven equal to the file's; an earlier copy with the same bytes is
        returned instead of making another. Returns File() when no proven copy
        exists (the file cannot be read, or the copy cannot be written whole,
        as on a full disk; a partial copy is removed). Allocates and does file
        I/O; message thread only. */
    static juce::File keep (const juce::File& file);
};
} // namespace larimozx
