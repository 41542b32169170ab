# The CLAP plug-in (Vellotrax_CLAP, VELLOTRAX.clap): our own thin client in plugin/clap/
# over the same processor library the VST3 and LV2 wrap. The CLAP 1.1.1 headers come from
# Debian's dpf-source; only their clap/ folder goes on the include path, as the folder
# beside it holds LV2 headers that must not shadow the framework's.

find_path(VELLOTRAX_CLAP_HEADERS clap/entry.h
    HINTS /usr/share/dpf/distrho/src
    DOC "The folder that holds the CLAP 1.1.1 headers' clap/ folder (Debian: dpf-source)")
if(NOT VELLOTRAX_CLAP_HEADERS)
    message(FATAL_ERROR "Could NOT find the CLAP headers (clap/entry.h): they come from the Debian package "
        "dpf-source; install it, or set VELLOTRAX_CLAP_HEADERS to the folder holding clap/.")
endif()

set(clap_include "${CMAKE_CURRENT_BINARY_DIR}/clap-include")
file(MAKE_DIRECTORY "${clap_include}")
file(CREATE_LINK "${VELLOTRAX_CLAP_HEADERS}/clap" "${clap_include}/clap" SYMBOLIC)
add_library(vellotrax_clap_headers INTERFACE)
target_include_directories(vellotrax_clap_headers SYSTEM INTERFACE "${clap_include}")

# Released with the CLAP plug-in: never change it, hosts find saved projects' plug-ins by it.
set(VELLOTRAX_CLAP_ID "korve.vellotrax")

add_library(Vellotrax_CLAP MODULE
    plugin/clap/ClapAudioPorts.cpp
    plugin/clap/ClapCalls.cpp
    plugin/clap/ClapEditor.cpp
    plugin/clap/ClapEntry.cpp
    plugin/clap/ClapGui.cpp
    plugin/clap/ClapLatencyTail.cpp
    plugin/clap/ClapOutgoingChanges.cpp
    plugin/clap/ClapParameters.cpp
    plugin/clap/ClapParams.cpp
    plugin/clap/ClapPlugin.cpp
    plugin/clap/ClapProcess.cpp
    plugin/clap/ClapState.cpp)
vellotrax_link_juce_library(Vellotrax_CLAP Vellotrax)
target_link_libraries(Vellotrax_CLAP PRIVATE vellotrax_clap_headers)
target_compile_definitions(Vellotrax_CLAP PRIVATE VELLOTRAX_CLAP_ID="${VELLOTRAX_CLAP_ID}")
set_target_properties(Vellotrax_CLAP PROPERTIES
    PREFIX "" SUFFIX ".clap" OUTPUT_NAME VELLOTRAX
    LIBRARY_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/Vellotrax_artefacts/$<CONFIG>/CLAP"
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
target_link_options(Vellotrax_CLAP PRIVATE
    "-Wl,--version-script=${CMAKE_CURRENT_SOURCE_DIR}/plugin/clap/exports.map" -Wl,--no-undefined)
