# The processor and the editor live in the plug-in's shared-code library
# (target LarimoZX, with the JUCE modules it needs); the standalone app
# (LarimoZX_Standalone, JUCE's wrapper) is a thin target on top of it.
# Tests link the shared-code library through larimo_plugin.

juce_add_plugin(LarimoZX
  PRODUCT_NAME "Larimo ZX"
  VERSION 1.0.0
  COMPANY_NAME "Larimo"
  PLUGIN_MANUFACTURER_CODE Lrmo
  PLUGIN_CODE Lrzx
  FORMATS Standalone
  IS_SYNTH FALSE
  NEEDS_MIDI_INPUT FALSE
  NEEDS_MIDI_OUTPUT FALSE
  IS_MIDI_EFFECT FALSE
  EDITOR_WANTS_KEYBOARD_FOCUS FALSE
  COPY_PLUGIN_AFTER_BUILD FALSE)

file(GLOB LARIMO_PLUGIN_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/processor/*.cpp
  ${CMAKE_SOURCE_DIR}/editor/*.cpp)
target_sources(LarimoZX PRIVATE ${LARIMO_PLUGIN_SOURCES})
target_include_directories(LarimoZX PUBLIC ${CMAKE_SOURCE_DIR})

target_compile_definitions(LarimoZX PUBLIC
  JUCE_WEB_BROWSER=0
  JUCE_USE_CURL=0
  JUCE_VST3_CAN_REPLACE_VST2=0
  JUCE_USE_FLAC=1
  JUCE_USE_OGGVORBIS=1
  JUCE_ALSA=1
  JUCE_JACK=1
  JUCE_USE_CUSTOM_PLUGIN_STANDALONE_APP=1)

target_link_libraries(LarimoZX
  PRIVATE
    juce::juce_audio_utils
    juce::juce_audio_processors
    juce::juce_gui_basics
  PUBLIC
    larimo_dsp
    PkgConfig::LARIMO_CODECS
    juce::juce_recommended_config_flags)

# Our own sources in the shared-code target compile with warnings as errors;
# JUCE's module sources (added by juce_add_plugin) do not.
# JUCE's headers are system headers to us.
get_target_property(LARIMO_WARNING_FLAGS larimo_warnings INTERFACE_COMPILE_OPTIONS)
set_source_files_properties(${LARIMO_PLUGIN_SOURCES} PROPERTIES COMPILE_OPTIONS "${LARIMO_WARNING_FLAGS}")
target_compile_options(LarimoZX PRIVATE -isystem ${JUCE_MODULES_DIR})

# The app: JUCE's standalone wrapper around our own application class, which
# checks the stored state before the wrapper reads it and quits on signals the
# way the close button does.
set(LARIMO_APP_SOURCES
  ${CMAKE_SOURCE_DIR}/app/LarimoZxStandaloneApp.cpp
  ${CMAKE_SOURCE_DIR}/app/QuitSignals.cpp)
target_sources(LarimoZX_Standalone PRIVATE ${LARIMO_APP_SOURCES})
set_source_files_properties(${LARIMO_APP_SOURCES} PROPERTIES COMPILE_OPTIONS "${LARIMO_WARNING_FLAGS}")
target_compile_options(LarimoZX_Standalone PRIVATE -isystem ${JUCE_MODULES_DIR})

# What a consumer of the shared-code library (the tests) needs to include and
# build against JUCE's headers with the same configuration.
add_library(larimo_plugin INTERFACE)
target_link_libraries(larimo_plugin INTERFACE LarimoZX)
target_include_directories(larimo_plugin SYSTEM INTERFACE $<TARGET_PROPERTY:LarimoZX,INCLUDE_DIRECTORIES>)
target_compile_options(larimo_plugin INTERFACE -isystem ${JUCE_MODULES_DIR})
target_compile_definitions(larimo_plugin INTERFACE $<TARGET_PROPERTY:LarimoZX,COMPILE_DEFINITIONS>)
