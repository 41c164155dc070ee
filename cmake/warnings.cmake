# The warnings of every target, tests, benchmarks, tools and fuzz targets
# included: the one place they are set. Table rows name only the fields they
# set, so missing field initializers are meant.
add_compile_options(-Wall -Wextra -Wpedantic -Wno-missing-field-initializers)

# GCC 12 at -O3 reports std::string's own operator+ as an overlapping memcpy
# (-Wrestrict, GCC bug 105651, mended in GCC 13): a false positive inside the
# standard library, so that warning is left out for GCC 12 alone.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  add_compile_options(-Wno-restrict)
endif()

if(MOSAICFORGE_WERROR)
  add_compile_options(-Werror)
endif()
