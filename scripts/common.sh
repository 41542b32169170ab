# Shared by the README commands: one Release build tree for the plug-in, tests and tools.
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$root/build"
jobs=$(nproc 2>/dev/null || echo 2)

# Lets ccache reuse objects across clones in other folders (also those built with -g).
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1

configure() {
    "$root/scripts/bootstrap-deps"
    if [ ! -f "$build/CMakeCache.txt" ]; then
        cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release
    fi
}
