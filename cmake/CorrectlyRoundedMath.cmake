# The correctly rounded single-precision math of LLVM's C library (Debian's
# libllvmlibc-19-dev), so that every system computes the same bits. Only the math is
# taken from the archive: a small wrapper is merged with what it needs into one object
# whose only global names are the wrapper's (vellotrax_log10f, ...), so neither the
# archive's C names (log10f, ...) nor the rest of its C library reach our binaries.
#
# Target vellotrax_math: the header dsp/math/CorrectlyRounded.h and, when on, the object.

option(VELLOTRAX_CORRECTLY_ROUNDED_MATH
    "Use LLVM's correctly rounded math (libllvmlibc-19-dev) rather than the system's libm" ON)

add_library(vellotrax_math INTERFACE)

if(NOT VELLOTRAX_CORRECTLY_ROUNDED_MATH)
    target_compile_definitions(vellotrax_math INTERFACE VELLOTRAX_CORRECTLY_ROUNDED_MATH=0)
    return()
endif()

find_file(VELLOTRAX_LLVM_LIBC_ARCHIVE libllvmlibc.a
    HINTS /usr/lib/llvm-19/lib
    DOC "LLVM's C library as a static archive")
if(NOT VELLOTRAX_LLVM_LIBC_ARCHIVE)
    message(FATAL_ERROR
        "Could NOT find LlvmLibc (libllvmlibc.a): the correctly rounded math comes from the Debian "
        "package libllvmlibc-19-dev. Install it, or configure with "
        "-DVELLOTRAX_CORRECTLY_ROUNDED_MATH=OFF to use the system's libm.")
endif()

# The archive defines its functions in a namespace named after its version, read here:
# a new archive (a point upgrade of the package) reconfigures, so that the name follows.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${VELLOTRAX_LLVM_LIBC_ARCHIVE}")
execute_process(COMMAND ${CMAKE_NM} -C --defined-only "${VELLOTRAX_LLVM_LIBC_ARCHIVE}"
    OUTPUT_VARIABLE symbols ERROR_QUIET)
string(REGEX MATCH "(__llvm_libc[A-Za-z0-9_]*)::log10f\\(float\\)" found "${symbols}")
if(NOT found)
    message(FATAL_ERROR "${VELLOTRAX_LLVM_LIBC_ARCHIVE} defines no log10f(float) in a namespace of LLVM's C library")
endif()
set(namespace "${CMAKE_MATCH_1}")

add_library(vellotrax_llvm_libc_wrapper OBJECT "${CMAKE_CURRENT_SOURCE_DIR}/dsp/math/LlvmLibcMath.cpp")
target_compile_definitions(vellotrax_llvm_libc_wrapper PRIVATE VELLOTRAX_LLVM_LIBC_NAMESPACE=${namespace})
# Plain code in every tree: the sanitizers' instrumentation would leave references to
# their runtimes in an object that no longer sees them.
target_compile_options(vellotrax_llvm_libc_wrapper PRIVATE -fno-sanitize=all -fno-exceptions -fPIC)

set(merged "${CMAKE_CURRENT_BINARY_DIR}/llvm-libc-math.o")
add_custom_command(OUTPUT "${merged}"
    COMMAND ${CMAKE_LINKER} -r -o "${merged}.all" $<TARGET_OBJECTS:vellotrax_llvm_libc_wrapper>
            "${VELLOTRAX_LLVM_LIBC_ARCHIVE}"
    COMMAND ${CMAKE_OBJCOPY} --keep-global-symbol=vellotrax_log10f --keep-global-symbol=vellotrax_exp10f
            --keep-global-symbol=vellotrax_expf --keep-global-symbol=vellotrax_tanhf "${merged}.all" "${merged}"
    DEPENDS vellotrax_llvm_libc_wrapper $<TARGET_OBJECTS:vellotrax_llvm_libc_wrapper> "${VELLOTRAX_LLVM_LIBC_ARCHIVE}"
    COMMENT "Taking the correctly rounded math from LLVM's C library"
    COMMAND_EXPAND_LISTS VERBATIM)

add_library(vellotrax_llvm_libc_math STATIC "${merged}")
set_target_properties(vellotrax_llvm_libc_math PROPERTIES LINKER_LANGUAGE CXX)
target_compile_definitions(vellotrax_math INTERFACE VELLOTRAX_CORRECTLY_ROUNDED_MATH=1)
target_link_libraries(vellotrax_math INTERFACE vellotrax_llvm_libc_math)
