# Every library the build uses, found once here for all targets.
find_package(PkgConfig REQUIRED)
pkg_check_modules(ALLEGRO REQUIRED IMPORTED_TARGET allegro)
# ALSA, only to keep its messages off stderr while the library installs sound.
pkg_check_modules(ALSA REQUIRED IMPORTED_TARGET alsa)
find_package(X11 REQUIRED)
pkg_check_modules(PNG REQUIRED IMPORTED_TARGET libpng)
pkg_check_modules(ZSTD REQUIRED IMPORTED_TARGET libzstd)
find_package(ZLIB REQUIRED)
# nettle, for the keyed hash that marks the files kept for the user.
pkg_check_modules(NETTLE REQUIRED IMPORTED_TARGET nettle)
find_package(pugixml REQUIRED)
find_package(nlohmann_json REQUIRED)
# libb64 ships no CMake or pkg-config file.
find_library(B64_LIBRARY b64 REQUIRED)
add_library(b64 INTERFACE IMPORTED)
target_link_libraries(b64 INTERFACE ${B64_LIBRARY})
# stb_image (libstb-dev) is used as a header: tga_decode.cpp builds its TGA part.
find_path(STB_IMAGE_INCLUDE_DIR stb/stb_image.h REQUIRED)
if(MOSAICFORGE_TESTS)
  find_package(GTest REQUIRED)
endif()
if(MOSAICFORGE_BENCHMARKS)
  find_package(benchmark REQUIRED)
endif()
