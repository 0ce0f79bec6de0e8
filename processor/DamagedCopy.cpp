/*
 * Keeps the bytes of a file that cannot be read, beside it, under "<name>.damaged" or the first
 * free numbered name. keep() returns an earlier sibling copy whose size and bytes match, or else
 * creates a new file exclusively, writes and syncs it, and reads it back. setAside() can also
 * treat a matching earlier copy as kept and unlink the file. Otherwise it renames the file to a
 * free name without replacing anything, then tries a hard link followed by an unlink, and finally
 * falls back to writeCopy() with the bytes given. Fd closes each descriptor on scope exit, so
 * every early return releases it.
 */
#include "processor/DamagedCopy.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace larimozx
{
namespace
{
// Bounds the names tried, nameFor (file, 1) through nameFor (file, 1000); once all are taken,
// writeCopy and setAside's rename loop give up.
constexpr int maxNames = 1000;

// "<name>.damaged", then "<name>2.damaged", "<name>3.damaged", ...
juce::File nameFor (const juce::File& file, int i)
{
    // Any i up to 1 gives the unnumbered name, so i == 1 and "a.xml" give "a.xml.damaged", and 2
    // is the first numbered name.
    return file.getSiblingFile (file.getFileName() + (i > 1 ? juce::String (i) : juce::String()) + ".damaged");
}

// Holds whatever open() returned, including a negative failure value, which is not closed; copying
// is deleted so a descriptor is closed once.
struct Fd
{
    int fd = -1;
    explicit Fd (int f) : fd (f) {}
    ~Fd() { if (fd >= 0) ::close (fd); }
    Fd (const Fd&) = delete;
    Fd& operator= (const Fd&) = delete;
};

// Equal device and inode mean one file, even under two names such as a hard link to the original.
bool sameFile (const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Whether what `fd` holds from its start is exactly `bytes`.
bool holds (int fd, const juce::MemoryBlock& bytes)
{
    struct stat st {};
    // A size mismatch or a non-regular file fails before any byte is read.
    if (::fstat (fd, &st) != 0 || ! S_ISREG (st.st_mode) || st.st_size != static_cast<off_t> (bytes.getSize()))
        return false;

    char chunk[16384];
    for (std::size_t done = 0; done < bytes.getSize();)
    {
        const auto wanted = std::min (sizeof (chunk), bytes.getSize() - done);
        // pread at an explicit offset ignores the file position, so holds() works right after
        // writeAll() has left that position at the end.
        const auto got = ::pread (fd, chunk, wanted, static_cast<off_t> (done));
        if (got < 0 && errno == EINTR)
            continue;
        // A zero read means the file ended before its stat size, so it fails; a short read
        // compares only the bytes it got and goes on from there.
        if (got <= 0 || std::memcmp (chunk, static_cast<const char*> (bytes.getData()) + done, static_cast<std::size_t> (got)) != 0)
            return false;
        done += static_cast<std::size_t> (got);
    }
    return true;
}

// An earlier copy: a regular file, not a link and not `original` itself,
// holding exactly `bytes`, under one of the names a copy is given.
juce::File earlierCopy (const juce::File& file, const struct stat& original, const juce::MemoryBlock& bytes)
{
    const auto name = file.getFileName();
    // The pattern also lists names such as "a.xmlx.damaged" and directories; the number and lstat
    // checks below drop those.
    for (const auto& entry : juce::RangedDirectoryIterator (file.getParentDirectory(), false, name + "*.damaged",
                                                            juce::File::findFilesAndDirectories))
    {
        const auto candidate = entry.getFile();
        // The text between the name and ".damaged": "" for "a.xml.damaged", "3" for
        // "a.xml3.damaged".
        const auto number = candidate.getFileName().substring (name.length()).upToFirstOccurrenceOf (".damaged", false, false);
        // Only names nameFor makes pass, so "a.xml1.damaged", "a.xml02.damaged" and
        // "a.xmlx.damaged" are skipped.
        if (! (number.isEmpty() || (number.containsOnly ("0123456789") && number[0] != '0' && number.getIntValue() > 1)))
            continue;

        struct stat st {};
        // lstat does not follow links, so a symlink is not S_ISREG and is skipped; a second name
        // of the original is skipped through sameFile.
        if (::lstat (candidate.getFullPathName().toRawUTF8(), &st) != 0 || ! S_ISREG (st.st_mode)
            || sameFile (st, original) || st.st_size != original.st_size)
            continue;

        // O_NOFOLLOW refuses a link put in place since the lstat, and O_NONBLOCK keeps open from
        // waiting on a FIFO; the fstat comparison proves the opened file is the one checked.
        const Fd in (::open (candidate.getFullPathName().toRawUTF8(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat opened {};
        if (in.fd >= 0 && ::fstat (in.fd, &opened) == 0 && sameFile (opened, st) && holds (in.fd, bytes))
            return candidate;
    }
    return {};
}

bool writeAll (int fd, const juce::MemoryBlock& bytes)
{
    for (std::size_t done = 0; done < bytes.getSize();)
    {
        // A partial write carries on from `done`; EINTR retries the same write.
        const auto written = ::write (fd, static_cast<const char*> (bytes.getData()) + done, bytes.getSize() - done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        done += static_cast<std::size_t> (written);
    }
    // The copy counts only once fsync reports the bytes stored.
    return ::fsync (fd) == 0;
}

// A new copy under a fresh name, created by us (never through a link or
// over another file), proven by reading it back.
juce::File writeCopy (const juce::File& file, const juce::MemoryBlock& bytes)
{
    for (int i = 1; i <= maxNames; ++i)
    {
        const auto copy = nameFor (file, i);
        const auto path = copy.getFullPathName();
        // O_EXCL fails with EEXIST on any existing name, a link included, so nothing is
        // overwritten; 0600 lets only the owner read it.
        const Fd out (::open (path.toRawUTF8(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (out.fd < 0)
        {
            // A taken name moves on to the next number; any other open error ends the search.
            if (errno == EEXIST)
                continue;
            return {};
        }

        // If the write or the read-back fails, the new file is unlinked and no further name is
        // tried.
        if (writeAll (out.fd, bytes) && holds (out.fd, bytes))
            return copy;

        ::unlink (path.toRawUTF8());
        return {};
    }
    return {};
}

bool statRegular (const juce::File& file, struct stat& st)
{
    // stat follows links, so a link to a regular file passes, and `st` then describes the target.
    return ::stat (file.getFullPathName().toRawUTF8(), &st) == 0 && S_ISREG (st.st_mode);
}
} // namespace

juce::File DamagedCopy::keep (const juce::File& file, const juce::MemoryBlock& bytes)
{
    struct stat original {};
    if (! statRegular (file, original))
        return {};

    // A matching earlier copy is returned, so repeated calls for the same bytes do not add copies.
    if (const auto earlier = earlierCopy (file, original, bytes); earlier != juce::File())
        return earlier;

    return writeCopy (file, bytes);
}

DamagedCopy::SetAside DamagedCopy::setAside (const juce::File& file, const juce::MemoryBlock* bytes)
{
    struct stat original {};
    if (! statRegular (file, original))
        return {};

    const auto from = file.getFullPathName();
    // With no bytes, or a file over maxComparedBytes (1048576), there is no search, and the file
    // goes straight to a rename.
    if (bytes != nullptr && original.st_size <= maxComparedBytes)
        if (const auto earlier = earlierCopy (file, original, *bytes); earlier != juce::File())
            return { earlier, ::unlink (from.toRawUTF8()) == 0 };

    for (int i = 1; i <= maxNames; ++i)
    {
        const auto copy = nameFor (file, i);
        const auto to = copy.getFullPathName();
        // RENAME_NOREPLACE fails with EEXIST instead of replacing; a rename keeps every byte and
        // leaves nothing at `from`.
        if (::renameat2 (AT_FDCWD, from.toRawUTF8(), AT_FDCWD, to.toRawUTF8(), RENAME_NOREPLACE) == 0)
            return { copy, true };
        if (errno == EEXIST)
            continue;
        // These three errors mean the call or flag is unsupported here; any other error, such as a
        // cross-device rename, leaves the loop for the copy below.
        if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
            break;

        // No rename that refuses to replace here: a second name, then the first goes.
        if (::link (from.toRawUTF8(), to.toRawUTF8()) == 0)
            return { copy, ::unlink (from.toRawUTF8()) == 0 };
        // The next pass retries the rename under the next number before linking again.
        if (errno == EEXIST)
            continue;
        break;
    }

    // Neither: a copy of the bytes read, then the file goes.
    if (bytes == nullptr)
        return {};
    const auto copy = writeCopy (file, *bytes);
    // The result can hold a copy with removed false, when the copy was written but the unlink
    // failed.
    return { copy, copy != juce::File() && ::unlink (from.toRawUTF8()) == 0 };
}
} // namespace larimozx
