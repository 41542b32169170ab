# Shared by the README commands: one Release build tree for the plug-in, tests and tools,
# a log file per step, and one short line per step on the terminal.
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$root/build"
logs="$root/out/logs"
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

# Configures TREE (default: build/) with the extra cmake arguments given; always run,
# since it costs little when nothing changed. A configuration left broken by an earlier
# failed or interrupted run is started afresh once.
configure() {
    local tree="$1"
    shift
    local log_name="configure-$(basename "$tree")"
    step "$log_name" "configuring $(basename "$tree")/" \
        cmake -S "$root" -B "$tree" -G Ninja -DCMAKE_BUILD_TYPE=Release "$@" && return 0
    if [ -f "$tree/CMakeCache.txt" ]; then
        say "    starting that configuration afresh"
        rm -rf "$tree/CMakeCache.txt" "$tree/CMakeFiles"
        step "$log_name" "configuring $(basename "$tree")/ again" \
            cmake -S "$root" -B "$tree" -G Ninja -DCMAKE_BUILD_TYPE=Release "$@" && return 0
    fi
    fail "$logs/$log_name.log" "Fix what the log says and run the command again; if it persists, delete $tree and retry."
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
