// Opens the app's settings file in a folder as the app does, as another user
// than root where it is started as root (so that file permissions apply):
// prints the one line the app would print, then stores a changed setting
// and says whether it was saved.
// Usage: larimo_settings_tool FOLDER

#include "processor/SettingsFile.h"

#include <cstdio>
#include <grp.h>
#include <unistd.h>

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: larimo_settings_tool FOLDER\n");
        return 2;
    }

    if (::geteuid() == 0)
    {
        constexpr uid_t nobody = 65534;
        if (::setgroups (0, nullptr) != 0 || ::setgid (nobody) != 0 || ::setuid (nobody) != 0)
        {
            std::perror ("larimo_settings_tool: dropping root");
            return 2;
        }
    }

    juce::PropertiesFile::Options options;
    options.applicationName = "Larimo ZX";
    options.filenameSuffix = ".settings";
    options.folderName = juce::String::fromUTF8 (argv[1]);
    options.millisecondsBeforeSaving = -1;

    auto opened = larimozx::SettingsFile::open (options);
    std::printf ("%s\n", opened.report.toRawUTF8());
    opened.settings->setValue ("windowX", 7);
    std::printf ("%s\n", opened.settings->save() ? "saved" : "not saved");
    return 0;
}
