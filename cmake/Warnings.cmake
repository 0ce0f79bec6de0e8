# Warnings are errors in our own code (never in JUCE's).
add_library(larimo_warnings INTERFACE)
target_compile_options(larimo_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion
  -Wnon-virtual-dtor -Woverloaded-virtual -Wdouble-promotion -Werror)
