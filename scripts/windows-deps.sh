#!/bin/bash
# Builds the Windows libraries Zelvaro links against (Qt 6 base, PortAudio, libsndfile) as
# 64-bit DLLs with MinGW-w64 (posix threads), from Debian 13's own source packages, into a
# CMake install prefix in a cache folder outside the clone. Prints the prefix on the last
# line of standard output; progress goes to standard error, build output to log files:
#   prefix=$(scripts/windows-deps.sh | tail -1)
# A finished prefix is reused at once. Its folder is named after the three source versions
# and this script's own hash, so a new Debian version or a change here builds a new one.
# Debian 13 carries Qt 6.8 (LTS), MinGW-w64 GCC 14 and Wine 10; on another machine the build
# runs inside the Debian 13 root of scripts/debian13-root.sh, where the cache is /cache and
# the prefix printed is a path inside that root. A cold run takes 30-80 min.
#   ZELVARO_WINDOWS_DEPS       cache folder (default ~/.cache/zelvaro/windows-deps)
#   ZELVARO_WINDOWS_DEPS_JOBS  parallel compile jobs (default 2)
set -euo pipefail

script=$(readlink -f "${BASH_SOURCE[0]}")
if "$(dirname "$script")/debian13-root.sh" needed; then
    "$(dirname "$script")/debian13-root.sh" create
    exec "$(dirname "$script")/debian13-root.sh" run env ZELVARO_WINDOWS_DEPS=/cache \
        ZELVARO_WINDOWS_DEPS_JOBS="${ZELVARO_WINDOWS_DEPS_JOBS:-2}" /src/scripts/windows-deps.sh
fi
triple=x86_64-w64-mingw32
jobs=${ZELVARO_WINDOWS_DEPS_JOBS:-2}
cache_root=${ZELVARO_WINDOWS_DEPS:-${XDG_CACHE_HOME:-$HOME/.cache}/zelvaro/windows-deps}

say() { echo "windows-deps: $*" >&2; }

# --- Build tools -------------------------------------------------------------------------
# The host's moc, rcc and uic (qt6-base-dev-tools) generate code for the Windows Qt, so the
# host Qt must be the very version that is cross-built: its version picks the Qt source.
packages=(
    g++-mingw-w64-x86-64-posix cmake ninja-build dpkg-dev patch xz-utils perl
    qt6-base-dev qt6-base-dev-tools qt6-translations-l10n
)
installed() { dpkg-query -W -f='${db:Status-Status}' "$1" 2>/dev/null | grep -qx installed; }
missing=()
for package in "${packages[@]}"; do
    installed "$package" || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
    if [ "$(id -u)" -ne 0 ]; then
        say "root is needed to install ${missing[*]}"
        exit 1
    fi
    say "installing ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq >&2
    apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null >&2
fi

# --- Which sources -----------------------------------------------------------------------
# The source version of a binary package: the installed one, else the archive's candidate.
source_version() {
    local status
    status=$(dpkg-query -W -f='${db:Status-Status} ${source:Version}' "$1" 2>/dev/null || true)
    if [[ $status == installed\ * ]]; then
        echo "${status#installed }"
        return
    fi
    apt-cache show --no-all-versions "$1" 2>/dev/null | awk '
        /^Version:/ { version = $2 }
        /^Source:/ && $3 != "" { source_version = $3; gsub(/[()]/, "", source_version) }
        END { print (source_version != "" ? source_version : version) }'
}
qt_version=$(source_version qt6-base-dev)
pa_version=$(source_version libportaudio2)
sf_version=$(source_version libsndfile1)
if [ -z "$pa_version" ] || [ -z "$sf_version" ]; then
    say "the archive knows no libportaudio2 or libsndfile1 (apt-get update needed?)"
    exit 1
fi
script_hash=$(sha256sum "$script" | cut -c1-12)
# Colons, plus signs and tildes of Debian versions are kept out of the folder name: a prefix
# path ends up in CMake files, where some of those characters have meanings.
key=$(echo "qt6-base_${qt_version}-portaudio19_${pa_version}-libsndfile_${sf_version}-${script_hash}" | tr ':+~' '___')
dir=$cache_root/$key
prefix=$dir/prefix

if [ -e "$dir/complete" ]; then
    echo "$prefix"
    exit 0
fi

# One build per folder at a time; a second caller waits, then finds the stamp.
mkdir -p "$cache_root"
exec 9>"$dir.lock"
if ! flock -n 9; then
    say "another build of $key is running; waiting for it"
    flock 9
fi
if [ -e "$dir/complete" ]; then
    echo "$prefix"
    exit 0
fi

# Whatever an earlier, unfinished attempt left behind is thrown away.
rm -rf "${dir:?}"
mkdir -p "$dir/logs" "$prefix"
logs=$dir/logs
src=$dir/src
build=$dir/build
say "building into $dir"

# --- Stages ------------------------------------------------------------------------------
# Each stage's output goes to its log; one line per stage reports its wall time. If a stage
# fails, the exit trap names it and shows the end of its log.
stage_name=
stage_start=0
run_started=$SECONDS
on_exit() {
    local status=$?
    if [ "$status" -ne 0 ] && [ -n "$stage_name" ]; then
        say "$stage_name failed after $((SECONDS - stage_start)) s; log: $logs/$stage_name.log"
        tail -n 25 "$logs/$stage_name.log" >&2 || true
    fi
}
trap on_exit EXIT
stage() {
    stage_name=$1
    stage_start=$SECONDS
    shift
    "$@" >"$logs/$stage_name.log" 2>&1 </dev/null
    say "$stage_name: $((SECONDS - stage_start)) s"
    stage_name=
}

# The MinGW toolchain for building the libraries. It differs from cmake/mingw-w64.cmake,
# which is for programs: the libraries link MinGW's C++ runtime as DLLs (shipped in
# prefix/bin), nothing runs under Wine during their configure, and the prefix is searched.
cat >"$dir/toolchain.cmake" <<EOF
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER $triple-gcc-posix)
set(CMAKE_CXX_COMPILER $triple-g++-posix)
set(CMAKE_RC_COMPILER $triple-windres)
set(CMAKE_STRIP /usr/bin/$triple-strip)
set(CMAKE_FIND_ROOT_PATH "$prefix" /usr/$triple)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
EOF
# The folder a source package was unpacked into (named after the upstream version).
unpacked() {
    local folder
    for folder in "$src/$1"-*/; do
        echo "${folder%/}"
        return
    done
}
cmake_configure() {
    cmake -G Ninja -DCMAKE_TOOLCHAIN_FILE="$dir/toolchain.cmake" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=ON "$@"
}

# Debian's deb-src entries for the machine's own mirror and suites, in a private apt
# configuration and list folder: the system's sources, lists and caches stay untouched.
fetch() {
    local apt_dir=$dir/apt
    mkdir -p "$apt_dir/sources.list.d" "$apt_dir/lists/partial" "$src"
    if [ -r /etc/apt/sources.list.d/debian.sources ]; then
        sed 's/^Types:.*/Types: deb-src/' /etc/apt/sources.list.d/debian.sources \
            >"$apt_dir/sources.list.d/debian.sources"
    else
        sed -n 's/^deb[[:space:]]/deb-src /p' /etc/apt/sources.list >"$apt_dir/sources.list.d/debian.list"
    fi
    local apt_options=(
        -o Dir::Etc::sourcelist=/dev/null
        -o Dir::Etc::sourceparts="$apt_dir/sources.list.d"
        -o Dir::State::Lists="$apt_dir/lists"
        -o Dir::Cache::pkgcache= -o Dir::Cache::srcpkgcache=
        -o APT::Get::List-Cleanup=0
        -o APT::Sandbox::User=root
    )
    apt-get "${apt_options[@]}" update
    local package
    for package in "qt6-base=$qt_version" "portaudio19=$pa_version" "libsndfile=$sf_version"; do
        (cd "$src" && apt-get "${apt_options[@]}" source "$package") ||
            unpack_without_dsc "$package" "${apt_options[@]}"
    done
    cat "$src"/*.dsc || true
}

# A mirror may lack a point release's .dsc while it has its tarballs (seen with libsndfile
# 1.2.2-2+deb13u1). apt checks the tarballs against the archive's Sources index all the
# same; they are then unpacked as dpkg-source would: upstream, debian/, its quilt series.
unpack_without_dsc() {  # unpack_without_dsc NAME=VERSION APT_OPTION...
    local name=${1%%=*} version=${1#*=}
    shift
    local upstream=${version%-*}
    upstream=${upstream#*:}
    local folder=$src/$name-$upstream
    (cd "$src" && rm -rf "$folder" && apt-get "$@" source --download-only --tar-only "$name=$version")
    mkdir -p "$folder"
    tar -xf "$src/${name}_${upstream}.orig.tar."* -C "$folder" --strip-components=1
    tar -xf "$src/${name}_${version#*:}.debian.tar."* -C "$folder"
    if [ -f "$folder/debian/patches/series" ]; then
        local patch
        grep -v -e '^#' -e '^[[:space:]]*$' "$folder/debian/patches/series" | while read -r patch _; do
            patch -d "$folder" -p1 --forward <"$folder/debian/patches/$patch"
        done
    fi
    echo "$name $version unpacked from its tarballs"
}

# PortAudio 19.6.0's CMake build leaves WASAPI to Visual Studio and wants the DirectX SDK
# for DirectSound. MinGW-w64's own headers and import libraries cover both: WASAPI is
# allowed for MinGW and includes MinGW's headers instead of PortAudio's old copies (the
# device name key from functiondiscoverykeys_devpkey.h: MinGW's functiondiscoverykeys.h
# lacks it and shares its include guard); DirectSound links MinGW's dsound, and pa_win_ds.c
# gets the C macros for COM calls. The DLL is installed to bin, its import library to lib.
portaudio_patch() {
    cat <<'EOF'
--- CMakeLists.txt
+++ CMakeLists.txt
@@ -177,7 +177,9 @@
     IF(PA_USE_DIRECTSOUNDFULLDUPLEXCREATE)
       SET(PA_PRIVATE_COMPILE_DEFINITIONS ${PA_PRIVATE_COMPILE_DEFINITIONS} PAWIN_USE_DIRECTSOUNDFULLDUPLEXCREATE)
     ENDIF()
-    SET(PA_PRIVATE_INCLUDE_PATHS ${PA_PRIVATE_INCLUDE_PATHS} ${DXSDK_INCLUDE_DIR})
+    IF(DXSDK_FOUND)
+      SET(PA_PRIVATE_INCLUDE_PATHS ${PA_PRIVATE_INCLUDE_PATHS} ${DXSDK_INCLUDE_DIR})
+    ENDIF()
     SET(PA_DS_INCLUDES src/hostapi/dsound/pa_win_ds_dynlink.h)
     SET(PA_DS_SOURCES src/hostapi/dsound/pa_win_ds.c src/hostapi/dsound/pa_win_ds_dynlink.c)
     SOURCE_GROUP("hostapi\\dsound" FILES ${PA_DS_INCLUDES} ${PA_DS_SOURCES})
@@ -188,6 +190,8 @@
     # If we use DirectSound, we need this for the library to be found (if not in VS project settings)
     IF(DXSDK_FOUND)
       SET(PA_LIBRARY_DEPENDENCIES ${PA_LIBRARY_DEPENDENCIES} ${DXSDK_DSOUND_LIBRARY})
+    ELSE()
+      SET(PA_LIBRARY_DEPENDENCIES ${PA_LIBRARY_DEPENDENCIES} dsound)
     ENDIF()
   ENDIF()
 
@@ -200,7 +204,7 @@
     SET(PA_LIBRARY_DEPENDENCIES ${PA_LIBRARY_DEPENDENCIES} ole32 uuid)
   ENDIF()
 
-  IF(MSVS)
+  IF(MSVS OR MINGW)
     OPTION(PA_USE_WASAPI "Enable support for WASAPI" ON)
   ELSE()
     # I was unable to get WASAPI to compile outside of Visual Studio. If
@@ -213,9 +217,6 @@
     SET(PA_PUBLIC_INCLUDES ${PA_PUBLIC_INCLUDES} include/pa_win_wasapi.h)
     SET(PA_SOURCES ${PA_SOURCES} ${PA_WASAPI_SOURCES})
     SET(PA_LIBRARY_DEPENDENCIES ${PA_LIBRARY_DEPENDENCIES} ole32 uuid)
-    IF(NOT MSVC)
-      SET(PA_PRIVATE_INCLUDE_PATHS ${PA_PRIVATE_INCLUDE_PATHS} src/hostapi/wasapi/mingw-include)
-    ENDIF()
   ELSE()
     SET(DEF_EXCLUDE_WASAPI_SYMBOLS ";")
   ENDIF()
@@ -345,6 +346,10 @@
   SET(PA_PRIVATE_COMPILE_DEFINITIONS ${PA_PRIVATE_COMPILE_DEFINITIONS} PA_LITTLE_ENDIAN)
 ENDIF()
 
+IF(WIN32 AND PA_USE_DS)
+  SET_PROPERTY(SOURCE src/hostapi/dsound/pa_win_ds.c APPEND PROPERTY COMPILE_DEFINITIONS COBJMACROS)
+ENDIF()
+
 ADD_LIBRARY(portaudio SHARED ${PA_INCLUDES} ${PA_COMMON_INCLUDES} ${PA_SOURCES} ${PA_NON_UNICODE_SOURCES} ${PA_EXTRA_SHARED_SOURCES})
 SET_PROPERTY(TARGET portaudio APPEND_STRING PROPERTY COMPILE_DEFINITIONS ${PA_PRIVATE_COMPILE_DEFINITIONS})
 TARGET_INCLUDE_DIRECTORIES(portaudio PRIVATE ${PA_PRIVATE_INCLUDE_PATHS})
@@ -390,7 +395,7 @@
     CONFIGURE_FILE(cmake_support/portaudio-2.0.pc.in ${CMAKE_CURRENT_BINARY_DIR}/portaudio-2.0.pc @ONLY)
     INSTALL(FILES ${CMAKE_CURRENT_BINARY_DIR}/portaudio-2.0.pc DESTINATION lib/pkgconfig)
     INSTALL(FILES ${PA_PUBLIC_INCLUDES} DESTINATION include)
-    INSTALL(TARGETS portaudio DESTINATION lib)
+    INSTALL(TARGETS portaudio RUNTIME DESTINATION bin LIBRARY DESTINATION lib ARCHIVE DESTINATION lib)
   ENDIF()
 ENDIF()
 
--- src/hostapi/wasapi/pa_win_wasapi.c
+++ src/hostapi/wasapi/pa_win_wasapi.c
@@ -65,6 +65,16 @@
 	#include <functiondiscoverykeys.h>
     #include <devicetopology.h>	// Used to get IKsJackDescription interface
 	#undef INITGUID
+#elif defined(__MINGW32__)
+	#include <avrt.h>
+	#define COBJMACROS
+	#include <audioclient.h>
+	#include <endpointvolume.h>
+	#define INITGUID
+	#include <mmdeviceapi.h>
+	#include <functiondiscoverykeys_devpkey.h>
+	#include <devicetopology.h>
+	#undef INITGUID
 #endif
 #ifndef __MWERKS__
 	#include <malloc.h>
EOF
}

portaudio() {
    local source
    source=$(unpacked portaudio19)
    portaudio_patch | patch -d "$source" -p0 --forward
    # GCC 14 makes C's old leniencies errors: pa_win_ds.c passes an int* for an unsigned
    # long*, the same 32-bit type on Windows. -fpermissive turns them back into warnings.
    cmake_configure -S "$source" -B "$build/portaudio" -DCMAKE_C_FLAGS=-fpermissive \
        -DPA_USE_WMME=ON -DPA_USE_DS=ON -DPA_USE_WASAPI=ON -DPA_USE_WDMKS=ON -DPA_USE_ASIO=OFF
    # Only the DLL: the static library of the same sources is not installed.
    cmake --build "$build/portaudio" --target portaudio -j "$jobs"
    cmake --install "$build/portaudio" --strip
    # The host APIs compiled in, as the log's record.
    grep -E '^#define PA_USE_' "$build/portaudio/options_cmake.h" || true
    grep -o 'pa_win_[a-z]*\.c' "$build/portaudio/build.ninja" | sort -u
    # PortAudio 19.6.0 installs no CMake config file; this one gives the target
    # PortAudio::portaudio, the name later PortAudio versions use.
    mkdir -p "$prefix/lib/cmake/PortAudio"
    cat >"$prefix/lib/cmake/PortAudio/PortAudioConfig.cmake" <<'EOF'
# PortAudio as a DLL with its import library, built by Zelvaro's scripts/windows-deps.sh.
get_filename_component(_portaudio_prefix "${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)
if(NOT TARGET PortAudio::portaudio)
  add_library(PortAudio::portaudio SHARED IMPORTED)
  set_target_properties(PortAudio::portaudio PROPERTIES
    IMPORTED_LOCATION "${_portaudio_prefix}/bin/libportaudio.dll"
    IMPORTED_IMPLIB "${_portaudio_prefix}/lib/libportaudio.dll.a"
    INTERFACE_INCLUDE_DIRECTORIES "${_portaudio_prefix}/include")
endif()
unset(_portaudio_prefix)
EOF
    cat >"$prefix/lib/cmake/PortAudio/PortAudioConfigVersion.cmake" <<'EOF'
set(PACKAGE_VERSION 19.6.0)
if(PACKAGE_FIND_VERSION VERSION_GREATER PACKAGE_VERSION)
  set(PACKAGE_VERSION_COMPATIBLE FALSE)
else()
  set(PACKAGE_VERSION_COMPATIBLE TRUE)
  if(PACKAGE_FIND_VERSION VERSION_EQUAL PACKAGE_VERSION)
    set(PACKAGE_VERSION_EXACT TRUE)
  endif()
endif()
EOF
    rm -rf "${build:?}/portaudio"
}

# WAV and the other uncompressed formats only: no FLAC, Vorbis, Opus or MPEG libraries.
libsndfile() {
    local source
    source=$(unpacked libsndfile)
    cmake_configure -S "$source" -B "$build/libsndfile" \
        -DENABLE_EXTERNAL_LIBS=OFF -DENABLE_MPEG=OFF -DENABLE_CPACK=OFF \
        -DBUILD_PROGRAMS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_TESTING=OFF -DBUILD_REGTEST=OFF \
        -DINSTALL_MANPAGES=OFF -DENABLE_COMPATIBLE_LIBSNDFILE_NAME=ON
    cmake --build "$build/libsndfile" -j "$jobs"
    cmake --install "$build/libsndfile" --strip
    rm -rf "${build:?}/libsndfile"
}

# Core, Gui, Widgets and Test with the Windows platform plugin; the rest is switched off.
# The host's Debian Qt provides the code generators (QT_HOST_PATH). OpenGL is off through
# INPUT_opengl (the feature alone leaves dynamic OpenGL on); Debian's source has no wintab,
# hence no tablet events; Direct2D stays, the Windows plugin's DirectWrite fonts need it.
# zlib, PCRE2, libpng, HarfBuzz and double-conversion are Qt's bundled copies. A unity
# build compiles the sources in batches: about half the compile steps, which is what makes a
# cold build fit beside the Linux builds on a two-core machine.
qt() {
    local source
    source=$(unpacked qt6-base)
    cmake_configure -S "$source" -B "$build/qt" \
        -DQT_HOST_PATH=/usr \
        -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
        -DQT_QMAKE_TARGET_MKSPEC=win32-g++ \
        -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF -DQT_UNITY_BUILD=ON \
        -DFEATURE_gui=ON -DFEATURE_widgets=ON -DFEATURE_testlib=ON -DFEATURE_accessibility=ON \
        -DFEATURE_direct2d=ON \
        -DINPUT_opengl=no -DFEATURE_opengl=OFF -DFEATURE_vulkan=OFF \
        -DFEATURE_network=OFF -DFEATURE_sql=OFF -DFEATURE_dbus=OFF -DFEATURE_printsupport=OFF \
        -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF \
        -DFEATURE_jpeg=OFF -DFEATURE_gif=OFF -DFEATURE_freetype=OFF -DFEATURE_tabletevent=OFF \
        -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_png=OFF \
        -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_doubleconversion=OFF \
        -DFEATURE_zstd=OFF -DFEATURE_icu=OFF -DFEATURE_glib=OFF -DFEATURE_system_libb2=OFF \
        -DFEATURE_pkg_config=OFF -DFEATURE_androiddeployqt=OFF
    grep -E -i -A200 '^Configure summary' "$build/qt/config.summary" 2>/dev/null || true
    cmake --build "$build/qt" -j "$jobs"
    cmake --install "$build/qt" --strip
    rm -rf "${build:?}/qt"
}

# Qt's DLLs need MinGW's C++ runtime and winpthreads beside them; Qt's own German texts
# (dialog buttons, context menus) come from Debian's translations of the same Qt version.
runtime() {
    local gcc_dir
    gcc_dir=$(dirname "$("$triple-g++-posix" -print-libgcc-file-name)")
    cp -v "$gcc_dir/libstdc++-6.dll" "$gcc_dir/libgcc_s_seh-1.dll" \
        "/usr/$triple/lib/libwinpthread-1.dll" "$prefix/bin/"
    "$triple-strip" --strip-unneeded "$prefix"/bin/lib{stdc++-6,gcc_s_seh-1,winpthread-1}.dll
    mkdir -p "$prefix/translations"
    cp -v /usr/share/qt6/translations/qtbase_de.qm "$prefix/translations/"
}

stage fetch fetch
stage portaudio portaudio
stage libsndfile libsndfile
stage qt qt
stage runtime runtime
# Sources and build trees are no longer needed; the prefix and logs stay.
rm -rf "${src:?}" "${build:?}" "${dir:?}/apt"
touch "$dir/complete"
say "done in $((SECONDS - run_started)) s; $(du -sh "$prefix" | cut -f1) in $prefix"
echo "$prefix"
