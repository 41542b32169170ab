# The tests of the plug-in library that need no window: the main test binary holds them
# beside the editor's, and a cross-built tree runs them alone under the emulator.
set(vellotrax_processing_test_sources
    TestMain.cpp
    AllocationCounter.cpp
    ProcessorTests.cpp
    ParameterTests.cpp
    ParameterListenerTests.cpp
    PreparationTests.cpp
    SmoothingTests.cpp
    ControlPassTests.cpp
    ClipStageTests.cpp
    LanesTests.cpp
    CrackleTests.cpp
    OutputStageTests.cpp
    SignalPathTests.cpp
    StateTests.cpp
    XmlReaderTests.cpp
    RecordedOutputTests.cpp
    CorrectlyRoundedTests.cpp
    math/VectorMathTests.cpp)
list(TRANSFORM vellotrax_processing_test_sources PREPEND "${CMAKE_CURRENT_LIST_DIR}/")
set(vellotrax_tests_dir "${CMAKE_CURRENT_LIST_DIR}")

# The tests compare floats exactly on purpose: the arithmetic is exact to the bit.
# (Linked last, so that the flag comes after the shared code's warning flags.)
add_library(vellotrax_exact_float_tests INTERFACE)
target_compile_options(vellotrax_exact_float_tests INTERFACE -Wno-float-equal)

# A test binary of the plug-in library: the processing tests and SOURCES.
function(vellotrax_add_library_tests target)
    add_executable(${target} ${vellotrax_processing_test_sources} ${ARGN})
    vellotrax_link_shared_code(${target})
    target_link_libraries(${target} PRIVATE vellotrax_demo_loop GTest::gtest)
    target_link_options(${target} PRIVATE -Wl,--wrap=malloc -Wl,--wrap=calloc -Wl,--wrap=realloc)
    target_include_directories(${target} PRIVATE "${vellotrax_tests_dir}")
    target_link_libraries(${target} PRIVATE vellotrax_exact_float_tests)
endfunction()

# The vector log10 and 10^x against the correctly rounded functions for every one of the
# 2^32 inputs, on every path the machine has.
function(vellotrax_add_exhaustive_math)
    find_package(Threads REQUIRED)
    add_executable(vellotrax-exhaustive-math "${vellotrax_tests_dir}/math/ExhaustiveMathTest.cpp")
    target_include_directories(vellotrax-exhaustive-math PRIVATE "${vellotrax_tests_dir}")
    target_link_libraries(vellotrax-exhaustive-math PRIVATE vellotrax_vector_math Threads::Threads)
endfunction()
