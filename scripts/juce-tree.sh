# Makes the JUCE tree $juce_dir from the source package of version $juce_version kept in
# $juce_source (fetch_juce fetches it when it is not there, or is another version) and
# our mends in $juce_patches: applied after
# Debian's patches in the order its series file lists them, each pinned in its
# SHA256SUMS, so that changing one is a reviewed change. Sourced by bootstrap-deps.
tree_stamp_file=".vellotrax-tree-stamp"

series() { sed -e 's/#.*//' -e '/^[[:space:]]*$/d' "$juce_patches/series"; }

# What the prepared tree records: the framework's version, and one checksum over the
# patches in series order.
tree_stamp() {
    local name
    echo "juce $juce_version"
    series | while read -r name; do cat "$juce_patches/$name"; done | sha256sum | cut -d' ' -f1
}

check_series() {
    (cd "$juce_patches" && sha256sum --quiet -c SHA256SUMS) || { say "checksum mismatch for the framework patches"; exit 1; }
    local name
    for name in $(series); do
        awk -v f="$name" '$2 == f { found = 1 } END { exit !found }' "$juce_patches/SHA256SUMS" \
            || { say "$name is in the series but not pinned in SHA256SUMS"; exit 1; }
    done
}

# A tree prepared from another version or with another series (or none recorded) is
# made anew from the source package: patches are only ever applied to a pristine tree,
# in order.
prepare_juce() {
    check_series
    local wanted; wanted=$(tree_stamp)
    [ -f "$juce_dir/CMakeLists.txt" ] && [ "$(cat "$juce_dir/$tree_stamp_file" 2>/dev/null)" = "$wanted" ] && return
    fetch_juce
    local fresh="$juce_dir.new" name
    rm -rf "$fresh"
    (cd "$juce_source" && dpkg-source --no-check --no-copy -x ./*.dsc "$fresh") >> "$logs/juce.log" 2>&1 \
        || fail "$logs/juce.log" "Cannot unpack JUCE's source package."
    for name in $(series); do
        say "patching JUCE: $name"
        patch -d "$fresh" -p1 -f -s --no-backup-if-mismatch --reject-file=- < "$juce_patches/$name" >> "$logs/juce.log" 2>&1 \
            || fail "$logs/juce.log" "$name does not apply to JUCE $(basename "$juce_source"/*.dsc .dsc)."
    done
    echo "$wanted" > "$fresh/$tree_stamp_file"
    rm -rf "$juce_dir" && mv "$fresh" "$juce_dir"
}
