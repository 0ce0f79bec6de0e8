// Runs a fuzz target's properties over stored inputs, in a fixed order and
// without any fuzzing: each argument is a file or a folder of them.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// Gathers every regular file named on the command line or lying directly inside a named folder,
// sorts the paths, and hands each file's bytes in turn to the linked fuzz target's entry point. A
// failing property aborts inside the target, so reaching the final message means each input held.
// A missing path, a file that cannot be read, or no inputs at all ends the run with status 2
// before or between inputs.
extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size);

int main (int argc, char** argv)
{
    namespace fs = std::filesystem;

    std::vector<fs::path> inputs;
    for (int i = 1; i < argc; ++i)
    {
        const fs::path path (argv[i]);
        if (fs::is_directory (path))
        {
            // The folder is not walked recursively: subfolders and anything that is not a regular
            // file are skipped.
            for (const auto& entry : fs::directory_iterator (path))
                if (entry.is_regular_file())
                    inputs.push_back (entry.path());
        }
        else if (fs::is_regular_file (path))
        {
            inputs.push_back (path);
        }
        else
        {
            std::fprintf (stderr, "no such file or folder: %s\n", argv[i]);
            return 2;
        }
    }
    // Folder iteration order is unspecified, so sorting gives the same input order on every run.
    std::sort (inputs.begin(), inputs.end());

    if (inputs.empty())
    {
        std::fprintf (stderr, "usage: %s FILE_OR_FOLDER... (no inputs found)\n", argc > 0 ? argv[0] : "replay");
        return 2;
    }

    for (const auto& path : inputs)
    {
        std::ifstream in (path, std::ios::binary);
        const std::vector<char> bytes ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
        // A file that could not be opened or read leaves the stream failed without reaching its
        // end.
        if (! in.eof() && in.fail())
        {
            std::fprintf (stderr, "cannot read %s\n", path.c_str());
            return 2;
        }

        std::printf ("%s (%zu bytes)\n", path.c_str(), bytes.size());
        // Flushed so the input's name is already printed if the target aborts on it.
        std::fflush (stdout);
        LLVMFuzzerTestOneInput (reinterpret_cast<const std::uint8_t*> (bytes.data()), bytes.size());
    }

    std::printf ("%zu inputs, every property held\n", inputs.size());
    return 0;
}
