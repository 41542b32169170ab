# The editor's monospaced font, DejaVu Sans Mono: in fonts-dejavu-core up to Debian 12,
# in a package of its own from Debian 13 on.
monospaced_font_package() {
    case "$(. /etc/os-release 2>/dev/null && echo "${ID:-} ${VERSION_ID:-}")" in
        "debian 12") echo fonts-dejavu-core ;;
        *) echo fonts-dejavu-mono ;;
    esac
}

# JACK's command-line clients: in jackd2 up to Debian 12, in a package of their own from 13 on.
jack_tools_package() {
    case "$(. /etc/os-release 2>/dev/null && echo "${ID:-} ${VERSION_ID:-}")" in
        "debian 12") echo jackd2 ;;
        *) echo jack-example-tools ;;
    esac
}

# The Debian packages the two README commands need, on Debian 12 (bookworm) and 13
# (trixie); dpf-source only for the CLAP headers it carries; qtractor, with a JACK server
# on its dummy back end, sox and xdotool, as a real CLAP host for the tests. The clang
# runtime of the address and thread trees is named by its unversioned package, which
# depends on the release's own version (14 on bookworm, 19 on trixie); the real-time
# tree needs clang 22, its runtime and its symbolizer (in llvm-22), from each release's
# security archive.
library_packages=(
    libfreetype-dev libfontconfig1-dev libx11-dev libxrandr-dev libxinerama-dev
    libxcursor-dev libxext-dev libasound2-dev libjack-jackd2-dev
    libjpeg-dev libpng-dev zlib1g-dev libflac-dev libvorbis-dev libogg-dev libsndfile1-dev
)
build_packages=(
    build-essential cmake ninja-build ccache pkg-config dpkg-dev xz-utils debian-archive-keyring
    "${library_packages[@]}" libllvmlibc-19-dev dpf-source "$(monospaced_font_package)"
)
test_packages=(
    libgtest-dev libgmock-dev libbenchmark-dev xvfb xauth clang libclang-rt-dev clang-22 libclang-rt-22-dev llvm-22
    lilv-utils liblilv-dev lv2-dev sordi lintian qtractor jackd2 "$(jack_tools_package)" xdotool sox python3
)

# Cross-building for arm64 on an x86-64 machine (scripts/package --arch arm64, and the
# tests' arm64 tree): Debian's cross compiler, qemu-user to run what it builds (without
# registering it with the kernel: no qemu-user-binfmt), and the arm64 libraries beside
# the machine's own through multiarch. LLVM's C library for arm64 cannot be installed
# beside the machine's: it is unpacked into .deps/arm64.
arm64_build_packages=(g++-aarch64-linux-gnu qemu-user "${library_packages[@]/%/:arm64}")
arm64_test_packages=(libgtest-dev:arm64 liblilv-dev:arm64)
arm64_unpacked_packages=(libllvmlibc-19-dev)

# Says so, once, on a system these lists were not made for; the build may still work.
warn_unknown_release() {
    local id version name
    id=$(. /etc/os-release 2>/dev/null && echo "${ID:-}")
    version=$(. /etc/os-release 2>/dev/null && echo "${VERSION_ID:-}")
    case "$id $version" in
        "debian 12"|"debian 13") return ;;
    esac
    name=$(. /etc/os-release 2>/dev/null && echo "${PRETTY_NAME:-this system}")
    say "NOTE: the set-up knows Debian 12 and 13, not $name; if a package is not found, see 'Other systems' in the README."
}
