// The tileset's colours, as 8-bit red, green, blue in the editor's Rgb.
//
// MASK is the editor's transparent colour; pixel() (paint.h) keeps every
// other colour off it, so art never turns transparent by accident.
#pragma once

#include "image_handle.h"
#include "tile_map.h"

namespace tileset {

// Compile-time colours that the tile painters pass to the shape functions, which turn them into
// pixel values through pixel(). Many highlights and shadows are derived from these entries with
// shade(), so changing one moves its tones too. MASK marks empty pixels: solid() compares against
// it, and drawing exactly {255, 0, 255} through pixel() stores {255, 1, 255} instead.
constexpr Rgb MASK{255, 0, 255};
// Counts as drawn to solid(), so a second outline() call on the same tile would add another ring
// around the first.
constexpr Rgb OUTLINE{38, 30, 36};
constexpr Rgb BLACK{0, 0, 0};

constexpr Rgb GRASS{96, 164, 70};
constexpr Rgb GRASS_DARK{66, 128, 52};
constexpr Rgb GRASS_LIGHT{140, 198, 92};
constexpr Rgb FOREST_GRASS{58, 112, 54};
constexpr Rgb DRY_GRASS{174, 172, 92};
constexpr Rgb DIRT{124, 88, 58};
constexpr Rgb DIRT_DARK{92, 64, 42};
constexpr Rgb PATH{184, 146, 98};
constexpr Rgb PATH_DARK{146, 108, 70};
constexpr Rgb MUD{90, 66, 46};
constexpr Rgb SAND{228, 208, 150};
constexpr Rgb SAND_DARK{202, 178, 120};
constexpr Rgb SNOW{234, 240, 248};
constexpr Rgb WATER{58, 120, 198};
constexpr Rgb WATER_DARK{42, 92, 168};
constexpr Rgb WATER_LIGHT{132, 190, 236};
constexpr Rgb DEEP_WATER{30, 66, 140};
constexpr Rgb FOAM{196, 228, 246};
constexpr Rgb STONE{150, 150, 146};
constexpr Rgb STONE_DARK{100, 100, 100};
constexpr Rgb STONE_LIGHT{192, 190, 184};
constexpr Rgb DUNGEON{74, 78, 96};
constexpr Rgb ROCK{132, 122, 108};
constexpr Rgb WOOD{158, 110, 64};
// The eave's bottom line uses shade(-50), giving {54, 18, 0}: blue would be -10 and is clamped.
constexpr Rgb WOOD_DARK{104, 68, 40};
constexpr Rgb WOOD_LIGHT{200, 154, 98};
constexpr Rgb BARK{112, 76, 46};
constexpr Rgb BRICK{172, 76, 54};
constexpr Rgb GREY_BRICK{134, 134, 140};
constexpr Rgb MORTAR{200, 188, 166};
constexpr Rgb PLASTER{230, 220, 196};
constexpr Rgb TERRACOTTA{198, 106, 62};
constexpr Rgb CARPET{152, 38, 46};
constexpr Rgb GOLD{238, 190, 54};
constexpr Rgb GOLD_DARK{172, 120, 30};
constexpr Rgb IRON{92, 94, 104};
constexpr Rgb STEEL{200, 206, 216};
constexpr Rgb GLASS{52, 70, 110};
constexpr Rgb GLASS_LIGHT{170, 200, 236};
constexpr Rgb LAMP_GLASS{255, 226, 120};
constexpr Rgb FLAME{250, 140, 40};
constexpr Rgb FLAME_CORE{255, 232, 120};
constexpr Rgb LEAF{76, 150, 60};
constexpr Rgb DARK_LEAF{44, 104, 58};
constexpr Rgb AUTUMN_LEAF{214, 120, 44};
constexpr Rgb BLOSSOM{238, 160, 186};
constexpr Rgb PINE{46, 112, 74};
constexpr Rgb STRAW{216, 184, 96};
constexpr Rgb CREAM{236, 226, 198};
constexpr Rgb CLAY{194, 108, 64};
constexpr Rgb BURLAP{196, 170, 120};
constexpr Rgb BONE{232, 228, 210};
constexpr Rgb RED{210, 48, 48};
// As a petal, red plus green is 462, above flower_patch()'s limit of 400, so the centre turns
// orange instead of this same yellow.
constexpr Rgb YELLOW{248, 214, 60};
constexpr Rgb BLUE{72, 116, 228};
constexpr Rgb GREEN{70, 186, 80};
constexpr Rgb PURPLE{150, 84, 204};
// Near the top of the range, so shade(60) on blossoms clamps to {255, 255, 255}.
constexpr Rgb WHITE{246, 246, 240};
// At shade(-70) green and blue both clamp to 0, leaving {106, 0, 0} under the ridge.
constexpr Rgb ROOF_RED{176, 64, 50};
constexpr Rgb ROOF_BLUE{66, 92, 160};
constexpr Rgb ROOF_GREEN{64, 128, 84};
constexpr Rgb WARM_LIGHT{255, 220, 120};
constexpr Rgb WHITE_LIGHT{255, 252, 236};
constexpr Rgb MOONLIGHT{128, 158, 236};
constexpr Rgb FIRELIGHT{255, 144, 48};
constexpr Rgb DARKNESS{6, 6, 14};
constexpr Rgb NIGHT{18, 22, 64};
constexpr Rgb FOG{214, 220, 228};

}  // namespace tileset
