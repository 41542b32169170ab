# Cross-builds for 64-bit Arm Linux (Debian's arm64) on an x86-64 Debian machine, with
# Debian's cross compiler and the arm64 libraries installed through multiarch. What the
# build runs of its own making (the framework's manifest helpers, the preset writer) and
# the tests run under qemu-user; the framework builds its juceaide for the build machine.
#   cmake -S . -B build-arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/aarch64-linux-gnu.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(PKG_CONFIG_EXECUTABLE aarch64-linux-gnu-pkg-config CACHE FILEPATH "pkg-config for arm64")

find_program(VELLOTRAX_QEMU_AARCH64 qemu-aarch64 REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR "${VELLOTRAX_QEMU_AARCH64}")
