# Host-side code: the tools and tests that load the built bundles as a DAW does, and
# the benchmark. JUCE is built here a second time, with VST3 and LV2 hosting, the audio
# file formats and the DSP module (the renderer's spectra, the benchmark's peer),
# together with our processor sources, so that a host-side program can also run the
# processor in-process for reference.

find_package(PkgConfig REQUIRED)
# Reads what DAWs export (64-bit float, AIFF-C, CAF, W64, RF64, Ogg) where the framework
# cannot, and writes FLAC without tying the renderer to one libFLAC version.
pkg_check_modules(SNDFILE REQUIRED IMPORTED_TARGET sndfile)

add_library(vellotrax_host STATIC
    ${VELLOTRAX_PROCESSOR_SOURCES}
    tools/DemoLoop.cpp)

target_include_directories(vellotrax_host PUBLIC "${CMAKE_CURRENT_SOURCE_DIR}")
target_compile_definitions(vellotrax_host PUBLIC
    ${VELLOTRAX_JUCE_DEFINITIONS}
    JUCE_PLUGINHOST_VST3=1
    JUCE_PLUGINHOST_LV2=1
    JUCE_USE_FLAC=0
    JUCE_STANDALONE_APPLICATION=1)

target_link_libraries(vellotrax_host
    PRIVATE
        juce::juce_audio_processors
        juce::juce_audio_formats
        juce::juce_dsp
        juce::juce_gui_basics
        ZLIB::ZLIB PNG::PNG JPEG::JPEG
    PUBLIC
        vellotrax_code_flags
        vellotrax_vector_math
        juce::juce_recommended_config_flags
        juce::juce_recommended_warning_flags)
