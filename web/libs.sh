# SPDX-License-Identifier: GPL-3.0-or-later
# The libraries of the web build, compiled to WebAssembly from their Debian
# source packages. Sourced by web/build; needs $root and $work set.
# Emscripten's own ports cannot be fetched, so nothing else is downloaded.

# The libraries are taken at the version the archive holds now; the wasm
# builds are cached under that version.
OPENMPT_SERIES=0.6.9

# A private apt folder with a deb-src entry: the machine's own sources stay
# as they are.
private_apt() {
  local apt=$work/apt
  mkdir -p "$apt/lists/partial" "$apt/parts" "$apt/cache/archives/partial"
  local key=/usr/share/keyrings/debian-archive-keyring.gpg
  {
    echo "deb-src [signed-by=$key] http://deb.debian.org/debian bookworm main"
  } >"$apt/sources.list"
  APT_OPTS=(-o "Dir::Etc::SourceList=$apt/sources.list" -o "Dir::Etc::SourceParts=$apt/parts"
            -o "Dir::State::Lists=$apt/lists" -o "Dir::Cache=$apt/cache" -o "Debug::NoLocking=1")
  [ "$(id -u)" -eq 0 ] && APT_OPTS+=(-o APT::Sandbox::User=root)
  if [ ! -e "$apt/lists/.updated" ]; then
    apt-get "${APT_OPTS[@]}" update -qq || { echo "web/build: apt-get update of the source lists failed" >&2; return 1; }
    touch "$apt/lists/.updated"
  fi
}

# The newest version of source package $1 in the private lists.
source_version() {
  private_apt || return 1
  local v
  v=$(apt-cache "${APT_OPTS[@]}" showsrc "$1" 2>/dev/null | sed -n 's/^Version: //p' | sort -V | tail -n1)
  [ -n "$v" ] || { echo "web/build: no source package $1 in the archive" >&2; return 1; }
  echo "$v"
}

# Unpacks source package $1 at version $2 into $work/src/ (once).
fetch_source() {
  local name=$1 version=$2 dir=$work/src/$1-${2#*:}
  if [ ! -d "$dir/.done" ]; then
    private_apt || return 1
    rm -rf "$dir" && mkdir -p "$dir"
    (cd "$dir" && apt-get "${APT_OPTS[@]}" source -qq --download-only "$name=$version" >/dev/null &&
       dpkg-source --no-check -x ./*.dsc tree >/dev/null) ||
      { echo "web/build: could not fetch the source of $name $version" >&2; return 1; }
    mkdir "$dir/.done"
  fi
  echo "$dir/tree"
}

# The licence of source package $1 at version $2, kept as $3/LICENSE beside
# its build, for the site to carry.
keep_licence() {
  local tree
  [ -e "$3/LICENSE" ] && return 0
  tree=$(fetch_source "$1" "$2") || exit 1
  cp "$tree/LICENSE" "$3/LICENSE" || { echo "web/build: $1 $2 has no LICENSE" >&2; exit 1; }
}

# zlib: only its CRC-32 is used, but the whole static library is small.
build_zlib() {
  local version prefix
  version=$(source_version zlib) || exit 1
  prefix=$work/lib/zlib-${version#*:}
  if [ ! -e "$prefix/.done" ]; then
    local tree
    tree=$(fetch_source zlib "$version") || exit 1
    rm -rf "$prefix" && mkdir -p "$prefix/lib" "$prefix/include"
    (cd "$tree" && make -s distclean >/dev/null 2>&1 || true
     cd "$tree" && CFLAGS="-Oz" emconfigure ./configure --static --prefix="$prefix" >/dev/null &&
       emmake make -s -j"$(nproc)" libz.a >/dev/null &&
       cp libz.a "$prefix/lib/" && cp zlib.h zconf.h "$prefix/include/") ||
      { echo "web/build: zlib failed" >&2; exit 1; }
    touch "$prefix/.done"
  fi
  keep_licence zlib "$version" "$prefix"
  ZLIB_PREFIX=$prefix
  ZLIB_SOURCE="zlib $version"
}

# libopenmpt without any of its optional codecs, players or tools.
build_openmpt() {
  local version prefix
  version=$(source_version libopenmpt) || exit 1
  case $version in
    $OPENMPT_SERIES*) ;;
    *) echo "web/build: the archive has libopenmpt $version, not $OPENMPT_SERIES" >&2; exit 1 ;;
  esac
  prefix=$work/lib/libopenmpt-$version
  if [ ! -e "$prefix/.done" ]; then
    local tree
    tree=$(fetch_source libopenmpt "$version") || exit 1
    rm -rf "$prefix" && mkdir -p "$prefix"
    (cd "$tree" &&
       CXXFLAGS="-Oz -fexceptions" CFLAGS="-Oz" emconfigure ./configure --host=wasm32-unknown-none \
         --prefix="$prefix" --disable-shared --enable-static \
         --without-zlib --without-mpg123 --without-ogg --without-vorbis --without-vorbisfile \
         --without-portaudio --without-portaudiocpp --without-pulseaudio --without-sndfile \
         --without-flac --disable-openmpt123 --disable-examples --disable-tests --disable-doxygen-doc \
         >"$prefix/configure.log" 2>&1 &&
       emmake make -j"$(nproc)" libopenmpt.la >"$prefix/make.log" 2>&1 &&
       mkdir -p "$prefix/lib" "$prefix/include/libopenmpt" &&
       cp .libs/libopenmpt.a "$prefix/lib/" &&
       cp libopenmpt/libopenmpt.h libopenmpt/libopenmpt_config.h libopenmpt/libopenmpt_version.h \
          libopenmpt/libopenmpt_ext.h libopenmpt/libopenmpt.hpp libopenmpt/libopenmpt_ext.hpp \
          "$prefix/include/libopenmpt/") || {
      echo "web/build: libopenmpt failed; see $prefix/configure.log and $prefix/make.log" >&2
      exit 1
    }
    touch "$prefix/.done"
  fi
  keep_licence libopenmpt "$version" "$prefix"
  OPENMPT_PREFIX=$prefix
  OPENMPT_SOURCE="libopenmpt $version"
}

# libpng, for the capture's PNG writer that the log shares a source with.
build_png() {
  local version prefix
  version=$(source_version libpng1.6) || exit 1
  prefix=$work/lib/libpng-$version
  if [ ! -e "$prefix/.done" ]; then
    local tree
    tree=$(fetch_source libpng1.6 "$version") || exit 1
    rm -rf "$prefix" && mkdir -p "$prefix/lib" "$prefix/include" "$prefix/obj"
    cp "$tree/scripts/pnglibconf.h.prebuilt" "$prefix/include/pnglibconf.h"
    cp "$tree/png.h" "$tree/pngconf.h" "$prefix/include/"
    local c objs=()
    for c in png pngerror pngget pngmem pngpread pngread pngrio pngrtran pngrutil pngset pngtrans \
             pngwio pngwrite pngwtran pngwutil; do
      emcc -Oz -DPNG_ARM_NEON_OPT=0 -I"$prefix/include" -I"$ZLIB_PREFIX/include" -c "$tree/$c.c" \
        -o "$prefix/obj/$c.o" &
      objs+=("$prefix/obj/$c.o")
    done
    wait
    emar cr "$prefix/lib/libpng.a" "${objs[@]}"
    touch "$prefix/.done"
  fi
  keep_licence libpng1.6 "$version" "$prefix"
  PNG_PREFIX=$prefix
  PNG_SOURCE="libpng1.6 $version"
}
