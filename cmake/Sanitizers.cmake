# Sanitizer builds apply to everything in the tree (JUCE included), so that
# instrumented and uninstrumented code never mix.
if(LARIMO_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer -g)
  add_link_options(-fsanitize=address,undefined)
elseif(LARIMO_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer -g)
  add_link_options(-fsanitize=thread)
elseif(NOT LARIMO_SANITIZE STREQUAL "")
  message(FATAL_ERROR "LARIMO_SANITIZE must be empty, 'address' or 'thread'")
endif()

# The libFuzzer build of the stored-file fuzz targets (tests/fuzz, scripts/fuzz):
# clang only, everything (JUCE included) instrumented for coverage and built
# with ASan+UBSan, so that instrumented and uninstrumented code never mix.
if(LARIMO_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "LARIMO_FUZZ needs clang (CMAKE_CXX_COMPILER=clang++-14)")
  endif()
  if(NOT LARIMO_SANITIZE STREQUAL "")
    message(FATAL_ERROR "LARIMO_FUZZ brings its own sanitizers: leave LARIMO_SANITIZE empty")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer -g)
  add_link_options(-fsanitize=address,undefined)
endif()
