# sources.sh: sourced by the release scripts that build libraries from Debian's source
# packages (release/windows.sh, runtime.sh). Fetches each package's files through a private
# copy of the machine's apt sources, verified against apt's signed Sources index, taking
# files the mirror does not serve from the folder SNOWINTRO_SOURCES names, and unpacks them.
# The caller sets PACKAGES (source package names), RELEASES (codenames, tried in order), for
# a package that comes from others RELEASES_OF[PKG] (its codenames, likewise), work (apt's
# private state goes in $work/apt), logs, downloads (the files as fetched, kept between runs)
# and defines fail (setup.sh's step runs a build step into its own log).

# apt-get over a configuration of our own that lists release $1's source suites, so that
# apt-get source works without touching the system's lists.
apt_src() {
    local conf=$work/apt/$1
    shift
    apt-get -qq -o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts="$conf/sources.list.d" \
        -o Dir::State::Lists="$conf/lists" -o Dir::Cache="$conf/cache" -o APT::Sandbox::User=root "$@"
}

declare -A RELEASES_OF
setup_apt_sources() {
    local codename conf
    for codename in $(printf '%s\n' "${RELEASES[@]}" ${RELEASES_OF[@]} | sort -u); do
        conf=$work/apt/$codename
        mkdir -p "$conf/sources.list.d" "$conf/lists/partial" "$conf/cache" "$logs"
        debian_suites "$codename" | awk '{ print "deb-src " $1 " " $2 " main" }' >"$conf/sources.list.d/debian.list"
        [ -s "$conf/sources.list.d/debian.list" ] ||
            fail "the machine's apt configuration names no Debian suite of its release to take sources from"
        apt_src "$codename" update >"$logs/apt-update-$codename.log" 2>&1 ||
            fail "apt-get update of the source lists failed; see $logs/apt-update-$codename.log"
    done
}

# Debian's changes to the upstream source, as opposed to the upstream tarball and the .dsc.
is_debian_changes() { [[ $1 == *.debian.tar.* || $1 == *.diff.gz ]]; }

# Whether a package can be built without file $1: Debian's changes, the .dsc that applies
# them, and the upstream signature are welcome but not needed.
is_optional() { is_debian_changes "$1" || [[ $1 == *.dsc || $1 == *.asc ]]; }

# The SHA-256 of file $1.
sha256_of() { sha256sum <"$1" | cut -d' ' -f1; }

# Removes those of the files in $downloads, given as "SHA256  NAME" lines, whose contents
# are not what the archive lists: an interrupted download leaves them cut short.
drop_damaged() {
    local sum name
    while read -r sum name; do
        [ ! -e "$downloads/$name" ] || [ "$(sha256_of "$downloads/$name")" = "$sum" ] || rm -f "$downloads/$name"
    done <<<"$1"
}

# Copies into $downloads, from the folder SNOWINTRO_SOURCES names, those of the files given as
# "SHA256  NAME" lines that did not download; one whose contents are not what release $2's
# index lists is refused.
take_local_sources() {
    local sum name given
    [ -n "${SNOWINTRO_SOURCES:-}" ] || return 0
    while read -r sum name; do
        given=$SNOWINTRO_SOURCES/$name
        [ -n "$name" ] && [ ! -e "$downloads/$name" ] && [ -e "$given" ] || continue
        [ "$(sha256_of "$given")" = "$sum" ] ||
            fail "refusing $given: its SHA-256 is not the $sum that Debian $2's signed Sources index gives"
        cp "$given" "$downloads/$name"
    done <<<"$1"
}

# Takes package $1 from the first release that offers a version of it whose files can be had
# in $downloads, but for those that $2 says it can do without: downloaded, or else from
# SNOWINTRO_SOURCES. Every file is checked against the SHA-256 of apt's signed source index,
# before the download (so that a damaged one is fetched again) and after it, which also
# covers the .dsc's own checksums. Sets the version and the names of its files; fails, naming
# in $missing the first file that could not be had.
declare -A VERSIONS FILES
take_package() {
    local pkg=$1 can_lack=$2 codename sums files dsc log f
    for codename in ${RELEASES_OF[$pkg]:-${RELEASES[*]}}; do
        log=$logs/fetch-$pkg-$codename.log
        sums=$(apt_src "$codename" source --print-uris "$pkg" 2>"$log" |
            sed -n "s/^'[^']*' \([^ ]*\) [0-9]* SHA256:\([0-9a-f]*\)$/\2  \1/p") || true
        files=$(cut -d' ' -f3 <<<"$sums")
        dsc=$(grep -m1 '\.dsc$' <<<"$files") || continue
        drop_damaged "$sums"
        (cd "$downloads" && apt_src "$codename" source --download-only "$pkg") >>"$log" 2>&1 || true
        drop_damaged "$sums"
        take_local_sources "$sums" "$codename"
        for f in $files; do
            [ -e "$downloads/$f" ] || "$can_lack" "$f" || { missing=$f; continue 2; }
        done
        dsc=${dsc#"${pkg}_"}
        VERSIONS[$pkg]=${dsc%.dsc}
        FILES[$pkg]=$files
        return 0
    done
    return 1
}

# Each package as Debian has it, Debian's changes aside, from the first release that has it
# so; where none does, its upstream tarball alone.
fetch_sources() {
    local pkg missing
    mkdir -p "$downloads"
    for pkg in "${PACKAGES[@]}"; do
        missing=""
        take_package "$pkg" is_debian_changes || take_package "$pkg" is_optional && continue
        [ -z "$missing" ] ||
            fail "$missing is served by no mirror here: put it into the folder that SNOWINTRO_SOURCES names (${SNOWINTRO_SOURCES:-unset now})"
        fail "the source package $pkg cannot be had from Debian ${RELEASES_OF[$pkg]:-${RELEASES[*]}}: no version of it is listed (see $logs/fetch-$pkg-*.log)"
    done
}

# The files package $1 is built from: those of its version that it has.
built_from() {
    local f
    for f in ${FILES[$1]}; do
        [ ! -e "$downloads/$f" ] || echo "$f"
    done
}

# Whether package $1 is built from its upstream tarball alone: Debian's changes, or the .dsc
# that applies them, could not be had.
upstream_only() {
    local f
    for f in ${FILES[$1]}; do
        if is_debian_changes "$f" || [[ $f == *.dsc ]]; then [ -e "$downloads/$f" ] || return 0; fi
    done
    return 1
}

# Unpacks a source package into $1/src/PKG and changes into it: with Debian's changes
# applied, or just its upstream tarball when they could not be had.
unpack() {
    local pkg=$2 dir=$1/src/$2
    rm -rf "$dir"
    mkdir -p "$1/src"
    if upstream_only "$pkg"; then
        echo "  $pkg: Debian's changes to it could not be had; building its upstream tarball alone"
        mkdir "$dir"
        tar -xf "$downloads/$(grep -m1 '\.orig\.tar\.[a-z0-9]*$' <<<"${FILES[$pkg]}")" -C "$dir" --strip-components=1
    else
        step "unpack-$pkg" dpkg-source --no-check -x "$downloads/${pkg}_${VERSIONS[$pkg]}.dsc" "$dir"
        # Debian's changes leave autotools' inputs newer than the build files shipped with the
        # source, which make would then regenerate where autotools are installed and keep
        # where not: dated back, so that the shipped ones are used on any machine.
        find "$dir" \( -name configure.ac -o -name configure.in -o -name Makefile.am -o -name acinclude.m4 \) \
            -exec touch -d @0 {} +
    fi
    cd "$dir"
}
