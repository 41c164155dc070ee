// A picture module of another version: its table says so and holds nothing
// else, so a program that called any of its functions would crash.
#include "picture_module.h"

namespace {

const PictureModule MODULE = {.version = PICTURE_MODULE_VERSION + 1};

}  // namespace

extern "C" __attribute__((visibility("default"))) const PictureModule* mosaicforge_picture_module()
{
    return &MODULE;
}
