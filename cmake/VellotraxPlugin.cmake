# The plug-in: a static library of the processor, DSP and editor (target Vellotrax),
# wrapped by JUCE into the VST3 bundle (Vellotrax_VST3), the LV2 bundle (Vellotrax_LV2)
# and the standalone app (Vellotrax_Standalone). The unit tests link the same library,
# so they drive exactly the code the plug-ins ship.

# Links a target against a JUCE-based static library of ours: it sees the same JUCE
# headers and definitions without compiling the framework's modules a second time.
function(vellotrax_link_juce_library target library)
    target_include_directories(${target} PRIVATE $<TARGET_PROPERTY:${library},INCLUDE_DIRECTORIES>)
    target_compile_definitions(${target} PRIVATE $<TARGET_PROPERTY:${library},COMPILE_DEFINITIONS>)
    target_link_libraries(${target} PRIVATE ${library})
endfunction()

# Links a test executable against the plug-in library.
function(vellotrax_link_shared_code target)
    vellotrax_link_juce_library(${target} Vellotrax)
endfunction()

# Our own code: warnings on, and the arithmetic exactly as written (no contraction
# into fused multiply-adds, no fast-math anywhere).
add_library(vellotrax_code_flags INTERFACE)
target_compile_options(vellotrax_code_flags INTERFACE
    $<$<CXX_COMPILER_ID:GNU,Clang>:-ffp-contract=off -fno-fast-math>)

include(cmake/CorrectlyRoundedMath.cmake)

# Block log10 and 10^x, bit for bit the correctly rounded functions, vectorised. Baseline
# flags for every file: only the AVX2 functions carry their own target, chosen at run time,
# and only an x86-64 build has them.
add_library(vellotrax_vector_math STATIC dsp/math/VectorMath.cpp dsp/math/VectorMathLanes.cpp)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
    target_sources(vellotrax_vector_math PRIVATE dsp/math/VectorMathAvx2.cpp)
endif()
target_include_directories(vellotrax_vector_math PUBLIC "${CMAKE_CURRENT_SOURCE_DIR}")
target_link_libraries(vellotrax_vector_math PUBLIC vellotrax_code_flags vellotrax_math)
set_target_properties(vellotrax_vector_math PROPERTIES POSITION_INDEPENDENT_CODE ON)

# Released with 1.0.0: never change it, hosts find saved sessions' plug-ins by it.
set(VELLOTRAX_LV2_URI "urn:korve:vellotrax")

juce_add_plugin(Vellotrax
    PRODUCT_NAME "VELLOTRAX"
    COMPANY_NAME "Korve"
    COMPANY_WEBSITE ""
    COMPANY_EMAIL ""
    PLUGIN_MANUFACTURER_CODE Korv
    PLUGIN_CODE Vltx
    VERSION ${PROJECT_VERSION}
    FORMATS VST3 LV2 Standalone
    LV2URI "${VELLOTRAX_LV2_URI}"
    IS_SYNTH FALSE
    NEEDS_MIDI_INPUT FALSE
    NEEDS_MIDI_OUTPUT FALSE
    IS_MIDI_EFFECT FALSE
    EDITOR_WANTS_KEYBOARD_FOCUS FALSE
    VST3_CATEGORIES Fx
    COPY_PLUGIN_AFTER_BUILD FALSE)

set(VELLOTRAX_PROCESSOR_SOURCES
    plugin/PluginProcessor.cpp
    plugin/Parameters.cpp
    dsp/ClipStage2x.cpp
    dsp/ControlPass.cpp
    dsp/CrackleGenerator.cpp
    dsp/OutputStage.cpp
    dsp/SignalPath.cpp
    dsp/TempoDelay.cpp
    editor/DesktopScale.cpp
    editor/DesktopScaleX11.cpp
    editor/EditorSize.cpp
    editor/KnobAttachment.cpp
    editor/PluginEditor.cpp
    editor/TessarondLookAndFeel.cpp)
list(TRANSFORM VELLOTRAX_PROCESSOR_SOURCES PREPEND "${CMAKE_CURRENT_SOURCE_DIR}/")

target_sources(Vellotrax PRIVATE ${VELLOTRAX_PROCESSOR_SOURCES})

target_include_directories(Vellotrax PUBLIC "${CMAKE_CURRENT_SOURCE_DIR}")

set(VELLOTRAX_JUCE_DEFINITIONS
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_VST3_CAN_REPLACE_VST2=0
    JUCE_USE_OGGVORBIS=0
    JUCE_MODAL_LOOPS_PERMITTED=0)

# Debian's JUCE defines a default LV2 URI before reading the generated one, so the
# URI is also given here. JACK is loaded at run time: only its headers are needed.
target_compile_definitions(Vellotrax PUBLIC ${VELLOTRAX_JUCE_DEFINITIONS} JUCE_USE_FLAC=0
    JucePlugin_LV2URI="${VELLOTRAX_LV2_URI}"
    JUCE_JACK=1)

# The processor and editor need only juce_audio_processors and juce_gui_basics; the
# standalone app's window adds juce_audio_utils (its audio device settings).
target_link_libraries(Vellotrax
    PRIVATE
        juce::juce_audio_utils
    PUBLIC
        vellotrax_code_flags
        vellotrax_vector_math
        juce::juce_recommended_config_flags
        juce::juce_recommended_warning_flags)

find_package(ZLIB REQUIRED)
find_package(PNG REQUIRED)
find_package(JPEG REQUIRED)
target_link_libraries(Vellotrax PRIVATE ZLIB::ZLIB PNG::PNG JPEG::JPEG)

# A deterministic drum loop shared by the tests of the plug-in library.
add_library(vellotrax_demo_loop STATIC tools/DemoLoop.cpp)
vellotrax_link_shared_code(vellotrax_demo_loop)

# The standalone app is ours (plugin/StandaloneApp.cpp): the framework's window and
# settings, plus a saving quit on SIGTERM and SIGINT.
target_sources(Vellotrax_Standalone PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/plugin/StandaloneApp.cpp")
target_compile_definitions(Vellotrax_Standalone PRIVATE JUCE_USE_CUSTOM_PLUGIN_STANDALONE_APP=1)
