#pragma once

#include <juce_core/juce_core.h>

namespace larimozx
{
/** Keeps a file that cannot be read as it is, beside it, before anything may
    overwrite it: "<file name>.damaged", or a free name next to that
    ("<file name>2.damaged", ...) when another file has that name already.

    Only a regular file (not a link) that is not the file itself counts as a
    kept copy, and a new copy is always a new file, never written through a
    link or over an existing name. */
class DamagedCopy
{
public:
    /** Copies `file`, whose bytes are `bytes`, and reads the copy back.
        Returns the copy once its bytes are proven equal; an earlier copy with
        the same bytes is returned instead of making another. Returns File()
        when no proven copy exists (the copy cannot be written whole, as on a
        full disk; a partial copy is removed). Allocates and does file I/O;
        message thread only. */
    static juce::File keep (const juce::File& file, const juce::MemoryBlock& bytes);

    /** What setAside did. */
    struct SetAside
    {
        juce::File copy;      ///< where the bytes are kept, or File() when nowhere
        bool removed = false; ///< whether `file` is gone from its place
    };

    /** Moves `file` aside, under a fresh name beside it: a rename, which keeps
        every byte, costs nothing and works on a full disk. An earlier copy
        with the same bytes counts as kept, and the file is then removed. Where
        the file system cannot rename without replacing, `bytes` (the file's
        bytes, when they were read) are copied as keep() does and the file is
        then removed. Allocates and does file I/O; message thread only. */
    static SetAside setAside (const juce::File& file, const juce::MemoryBlock* bytes);

    /** The longest file compared with earlier copies: past this, a damaged
        file is moved aside under a fresh name without looking for one. */
    static constexpr juce::int64 maxComparedBytes = 1024 * 1024;
};
} // namespace larimozx
