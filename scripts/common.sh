# Shared by the README commands: one Release build tree for the plug-in, tests and tools,
# a log file per step, and one short line per step on the terminal.
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$root/build"
logs="$root/out/logs"

# The framework records a build date in every binary: builds take the last commit's
# time rather than the clock's, so that a commit always builds the same bytes.
if [ -z "${SOURCE_DATE_EPOCH:-}" ] && epoch=$(git -C "$root" log -1 --format=%ct 2>/dev/null); then
    export SOURCE_DATE_EPOCH="$epoch"
fi

jobs=$(nproc 2>/dev/null || echo 2)
set -o pipefail # a step fails when its command fails, not its progress filter

# Lets ccache reuse objects across clones in other folders (also those built with -g).
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1

say() { printf '%s\n' "$*"; }

# Says why the command stopped, shows the end of the step's log and what to do; exits.
fail() {
    local log="$1" hint="$2"
    printf '\nFAILED. The end of %s:\n' "$log" >&2
    tail -n 25 "$log" | sed 's/^/    /' >&2
    printf '%s\n' "$hint" >&2
    exit 1
}

# step LOGNAME "what is being done" COMMAND...: runs COMMAND with its output in
# out/logs/LOGNAME.log; ninja's progress is shown on one line when on a terminal.
step() {
    local name="$1" what="$2"
    shift 2
    local log="$logs/$name.log"
    mkdir -p "$logs"
    say "$what"
    if NINJA_STATUS='[%f/%t] ' "$@" 2>&1 | show_progress > "$log"; then
        return 0
    fi
    return 1
}

# Copies its input to its output and, on a terminal, keeps one line with ninja's count.
show_progress() {
    if [ ! -t 1 ] && [ -t 2 ]; then
        local line
        while IFS= read -r line; do
            printf '%s\n' "$line"
            if [[ $line =~ ^\[([0-9]+)/([0-9]+)\] ]]; then
                printf '\r    %s of %s files compiled ' "${BASH_REMATCH[1]}" "${BASH_REMATCH[2]}" >&2
            fi
        done
        printf '\r\033[K' >&2
    else
        cat
    fi
}

# What the install and the package build: the plug-ins, the app, the renderer, the presets.
product_targets=(Vellotrax_VST3 Vellotrax_LV2 Vellotrax_CLAP Vellotrax_Standalone vellotrax-render
                 vellotrax_vst3_presets vellotrax_lv2_presets)

# What each README command configures: the install needs no test tool, the tests need
# all of them. Either command reconfigures a tree the other configured.
product_options=(-DVELLOTRAX_BUILD_TESTS=OFF -DVELLOTRAX_BUILD_BENCHMARKS=OFF)
test_options=(-DVELLOTRAX_BUILD_TESTS=ON -DVELLOTRAX_BUILD_BENCHMARKS=ON)

# A tree cross-built for arm64: Debian's cross compiler, LLVM's C library for arm64
# (bootstrap-deps --arm64 unpacks it into .deps/arm64) and Debian's flags for arm64.
arm64_root="$root/.deps/arm64"
configure_arm64() { # TREE OPTIONS...
    local tree="$1"
    shift
    CXX=aarch64-linux-gnu-g++ DEB_HOST_ARCH=arm64 configure "$tree" \
        -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/aarch64-linux-gnu.cmake" \
        -DVELLOTRAX_LLVM_LIBC_ARCHIVE="$arm64_root/usr/lib/llvm-19/lib/libllvmlibc.a" "$@"
}

# Debian's build flags for its own packages, with all its hardening (fortified functions,
# stack protector, read-only relocations bound at start, PIE), as cmake options: on every
# Release tree but the sanitizers', so that the tests check the code the package ships.
# Its -O2 gives way to the Release type's -O3, and its -g goes (the package is stripped,
# and it slows the build); our own code's -ffp-contract=off comes after these, so the
# arithmetic stays exact.
debian_flag_options() {
    local name
    printf '%s\n' "-DCMAKE_C_FLAGS=$(debian_flags CPPFLAGS) $(debian_flags CFLAGS)" \
                   "-DCMAKE_CXX_FLAGS=$(debian_flags CPPFLAGS) $(debian_flags CXXFLAGS)"
    for name in EXE SHARED MODULE; do
        printf '%s\n' "-DCMAKE_${name}_LINKER_FLAGS=$(debian_flags LDFLAGS)"
    done
}

debian_flags() { # VARIABLE
    (cd "$root" && DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get "$1") \
        | tr ' ' '\n' | grep -vx -e -O2 -e -g | paste -sd ' '
}

# Reads VARIABLE's value from TREE's CMakeCache.txt.
cached() {
    sed -n "s|^$2:[A-Z]*=||p" "$1/CMakeCache.txt"
}

# True when TREE's cache was made for another source folder, generator or compiler:
# CMake refuses to reuse it, or would quietly keep the old compiler.
cache_is_stale() {
    local tree="$1"
    [ -f "$tree/CMakeCache.txt" ] || return 1
    [ "$(cached "$tree" CMAKE_HOME_DIRECTORY)" = "$root" ] || return 0
    [ "$(cached "$tree" CMAKE_GENERATOR)" = Ninja ] || return 0
    local wanted compiler
    wanted=$(command -v "${CXX:-c++}" 2>/dev/null) || return 1
    compiler=$(cached "$tree" CMAKE_CXX_COMPILER)
    [ -n "$compiler" ] || return 1 # a toolchain file names it, and keeps naming it
    [ "$(readlink -f "$compiler")" = "$(readlink -f "$wanted")" ] || return 0
    return 1
}

# Debian's package for what CMake could not find, or nothing when it is not ours to name.
package_for() {
    case "$1" in
        GTest|GMock|gtest|gmock) echo libgtest-dev ;;
        benchmark) echo libbenchmark-dev ;;
        lilv-0) echo liblilv-dev ;;
        sndfile) echo libsndfile1-dev ;;
        flac) echo libflac-dev ;;
        ZLIB) echo zlib1g-dev ;;
        PNG) echo libpng-dev ;;
        JPEG) echo libjpeg-dev ;;
        X11) echo libx11-dev ;;
        freetype2) echo libfreetype-dev ;;
        fontconfig) echo libfontconfig-dev ;;
        alsa) echo libasound2-dev ;;
        jack) echo libjack-jackd2-dev ;;
        PkgConfig) echo pkg-config ;;
        LlvmLibc) echo libllvmlibc-19-dev ;;
        llvm-symbolizer) echo llvm-22 ;;
    esac
}

# Names the missing package behind a failed configuration, from CMake's log, in one sentence.
explain_missing_package() {
    local log="$1" name package
    name=$(sed -n -e 's/.*Could NOT find \([A-Za-z0-9_-]*\).*/\1/p' \
                  -e "s/.*No package '\\([^']*\\)' found.*/\\1/p" \
                  -e "s/.*Package '\\([^']*\\)', required by .*not found.*/\\1/p" \
                  -e "s/.*None of the required '\\([^']*\\)' found.*/\\1/p" "$log" | head -n 1)
    [ -n "$name" ] || return 0
    package=$(package_for "$name")
    if [ -n "$package" ]; then
        printf 'The build needs the Debian package %s, which is not installed: install it with "sudo apt-get install %s", then run the command again.\n' "$package" "$package"
    else
        printf 'The build needs %s, which CMake could not find: install the package that provides it, then run the command again.\n' "$name"
    fi
}

# Configures TREE with the extra cmake arguments given, and Debian's build flags unless it
# is a sanitizer's; always run, since it costs little when nothing changed. A cache made
# for another folder, generator or compiler is dropped first; any other failure is
# reported as it is.
configure() {
    local tree="$1"
    shift
    if [[ " $* " != *" -DVELLOTRAX_SANITIZER="* ]]; then
        local debian_flags
        mapfile -t debian_flags < <(debian_flag_options)
        set -- "$@" "${debian_flags[@]}"
    fi
    local log_name="configure-$(basename "$tree")"
    if cache_is_stale "$tree"; then
        say "    $(basename "$tree")/ was configured for another folder, generator or compiler: starting it afresh"
        rm -rf "$tree/CMakeCache.txt" "$tree/CMakeFiles"
    fi
    step "$log_name" "configuring $(basename "$tree")/" \
        cmake -S "$root" -B "$tree" -G Ninja -DCMAKE_BUILD_TYPE=Release "$@" && return 0
    local log="$logs/$log_name.log" hint
    hint=$(explain_missing_package "$log")
    fail "$log" "${hint:-Fix what the log says and run the command again.}"
}

# build TREE "what" [TARGET...]: builds the given targets (or everything) of TREE.
build_tree() {
    local tree="$1" what="$2"
    shift 2
    local targets=()
    for t in "$@"; do targets+=(--target "$t"); done
    step "$(basename "$tree")" "$what" cmake --build "$tree" -j "$jobs" "${targets[@]}" \
        || fail "$logs/$(basename "$tree").log" \
                "The build failed: fix what the log says and run the command again."
}

# Under sudo, only apt-get needs root: install the packages as root, hand back to the
# user whatever an earlier run as root left in the clone, and go on as that user, so
# that everything lands in the user's home and stays theirs.
# Usage: leave_sudo BOOTSTRAP_ARGS -- "$0" "$@"
leave_sudo() {
    local bootstrap_args=()
    while [ "$1" != "--" ]; do bootstrap_args+=("$1"); shift; done
    shift
    [ "$(id -u)" -eq 0 ] && [ -n "${SUDO_USER:-}" ] && [ "$SUDO_USER" != root ] || return 0
    say "started with sudo: Debian packages are installed as root, everything else as $SUDO_USER"
    "$root/scripts/bootstrap-deps" --packages-only "${bootstrap_args[@]}"
    local dir
    for dir in "$root"/build* "$root/.deps" "$root/out"; do
        [ -e "$dir" ] && chown -R "$SUDO_USER:" "$dir"
    done
    exec sudo -u "$SUDO_USER" -H --preserve-env=VELLOTRAX_VST3_DIR,VELLOTRAX_LV2_DIR,VELLOTRAX_BIN_DIR "$@"
}
