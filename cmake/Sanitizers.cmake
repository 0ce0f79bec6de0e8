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
