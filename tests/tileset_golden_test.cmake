# Draws the shipped tileset with make_tileset and checks it is byte for byte
# the tileset the project ships: its SHA-256 must be EXPECTED_SHA256.
#
#   cmake -DMAKE_TILESET=<program> -DOUTPUT=<file.bmp> -P tileset_golden_test.cmake
#
# EXPECTED_SHA256 is the tileset as drawn before the generator was split into
# tools/tileset/ (the single tools/make_tileset.cpp; same value from the plain
# and the sanitizer build). A change that moves one pixel changes it; a change
# meant to alter the art must record the new value here, with a look at the
# picture first.
set(EXPECTED_SHA256 55deb200e3646524618e0382a54295c2da5fc2e7709b2b16e77610411a254d0c)

if(NOT MAKE_TILESET OR NOT OUTPUT)
  message(FATAL_ERROR "usage: cmake -DMAKE_TILESET=<program> -DOUTPUT=<file.bmp> -P tileset_golden_test.cmake")
endif()

file(REMOVE "${OUTPUT}")
execute_process(COMMAND "${MAKE_TILESET}" "${OUTPUT}" RESULT_VARIABLE exit_code)
if(NOT exit_code EQUAL 0)
  message(FATAL_ERROR "make_tileset failed with exit code ${exit_code}.")
endif()
if(NOT EXISTS "${OUTPUT}")
  message(FATAL_ERROR "make_tileset exited 0 but wrote no ${OUTPUT}.")
endif()

file(SHA256 "${OUTPUT}" actual_sha256)
if(NOT actual_sha256 STREQUAL EXPECTED_SHA256)
  message(FATAL_ERROR "${OUTPUT} differs from the shipped tileset:\n"
                      "  SHA-256 ${actual_sha256}\n  expected ${EXPECTED_SHA256}")
endif()
message(STATUS "${OUTPUT}: SHA-256 ${actual_sha256}, the shipped tileset")
