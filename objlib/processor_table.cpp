// The chips of the morvak16 family that the tools know. Lookups scan the table
// from the top and take the first match; several chips share a COFF type code,
// and the first of them answers for it. Type codes 0xFFF0-0xFFFF are never used.
#include "objlib/processor.h"

namespace m16 {

// clang-format off
const processor_info processor_table[] = {
    {&morvak16_class, "__qz3a110", {"qz3a110", "mvk_qz3a110", "m16-qz3a110"}, 0x3110, 1, 4, 0, 0, 0x3F7, 0x400, 0x20FF, 0x2007, 0x2008, "qz3a110.vzl", 0},
    {&morvak16_class, "__qz3a120", {"qz3a120", "mvk_qz3a120", "m16-qz3a120"}, 0x3120, 1, 4, 0, 0, 0x3F7, 0x400, 0x20FF, 0x2007, 0x2008, "qz3a120.vzl", 0},
    {&morvak16_class, "__qz3a140", {"qz3a140", "mvk_qz3a140", "m16-qz3a140"}, 0x3140, 1, 4, 0, 0, 0x3F7, 0x400, 0x20FF, 0x2007, 0x2008, "qz3a140.vzl", 0},
    {&morvak16_class, "__qz3b210", {"qz3b210", "mvk_qz3b210", "m16-qz3b210"}, 0x3210, 1, 8, 0, 0, 0x7F7, 0x800, 0x20FF, 0x2007, 0x2008, "qz3b210.vzl", 0},
    {&morvak16_class, "__qz3b220", {"qz3b220", "mvk_qz3b220", "m16-qz3b220"}, 0x3220, 1, 8, 0, 0, 0x7F7, 0x800, 0x20FF, 0x2007, 0x2008, "qz3b220.vzl", 0},
    {&morvak16_class, "__qz5r120", {"qz5r120", "mvk_qz5r120", "m16-qz5r120"}, 0x5120, 2, 16, 0, 0, 0xFF7, 0x1000, 0x20FF, 0x2007, 0x2008, "qz5r120.vzl", 0},
    {&morvak16_class, "__qz5r240", {"qz5r240", "mvk_qz5r240", "m16-qz5r240"}, 0x5240, 2, 16, 0, 0, 0xFF7, 0x1000, 0x20FF, 0x2007, 0x2008, "qz5r240.vzl", 0},
    {&morvak16_class, "__qz5r480", {"qz5r480", "mvk_qz5r480", "m16-qz5r480"}, 0x5480, 2, 16, 0, 0, 0xFF7, 0x1000, 0x20FF, 0x2007, 0x2008, "qz5r480.vzl", 0},
    {&morvak16_class, "__qz5r481", {"qz5r481", "mvk_qz5r481", "m16-qz5r481"}, 0x5480, 2, 16, 0, 0, 0xFF7, 0x1000, 0x20FF, 0x2007, 0x2008, "qz5r481.vzl", 0},
    {&morvak16_class, "__qz5r482", {"qz5r482", "mvk_qz5r482", "m16-qz5r482"}, 0x5482, 2, 16, 0, 0, 0xFF7, 0x1000, 0x20FF, 0x2007, 0x2008, "qz5r482.vzl", 0},
    {&morvak16_class, "__qz5r960", {"qz5r960", "mvk_qz5r960", "m16-qz5r960"}, 0x5960, 2, 16, 0, 0, 0xFF7, 0x1000, 0x20FF, 0x2007, 0x2008, "qz5r960.vzl", 0},
    {&morvak16_class, "__qz5t200", {"qz5t200", "mvk_qz5t200", "m16-qz5t200"}, 0x5200, 4, 32, 0, 1, 0x1FF7, 0x2000, 0x20FF, 0x2007, 0x2008, "qz5t200.vzl", 0},
    {&morvak16_class, "__qz5t400", {"qz5t400", "mvk_qz5t400", "m16-qz5t400"}, 0x5400, 4, 32, 0, 1, 0x1FF7, 0x2000, 0x20FF, 0x2007, 0x2008, "qz5t400.vzl", 0},
    {&morvak16_class, "__qz5t800", {"qz5t800", "mvk_qz5t800", "m16-qz5t800"}, 0x5800, 4, 32, 0, 1, 0x1FF7, 0x2000, 0x20FF, 0x2007, 0x2008, "qz5t800.vzl", 0},
    {&morvak16_class, "__qz6k160", {"qz6k160", "mvk_qz6k160", "m16-qz6k160"}, 0x6160, 4, 32, 0, 1, 0x1FF7, 0x2000, 0x20FF, 0x2007, 0x2008, "qz6k160.vzl", 0},
    {&morvak16_class, "__qz6k320", {"qz6k320", "mvk_qz6k320", "m16-qz6k320"}, 0x6320, 4, 32, 0, 1, 0x1FF7, 0x2000, 0x20FF, 0x2007, 0x2008, "qz6k320.vzl", 0},
    {&morvak16_class, "__qz6k640", {"qz6k640", "mvk_qz6k640", "m16-qz6k640"}, 0x6640, 4, 32, 0, 1, 0x1FF7, 0x2000, 0x20FF, 0x2007, 0x2008, "qz6k640.vzl", 0},
    {&morvak16_class, "__qz6k641", {"qz6k641", "mvk_qz6k641", "m16-qz6k641"}, 0x6640, 4, 32, 0, 1, 0x1FF7, 0x2000, 0x20FF, 0x2007, 0x2008, "qz6k641.vzl", 0},
    {&morvak16_class, "__qz7m100", {"qz7m100", "mvk_qz7m100", "m16-qz7m100"}, 0x7100, 8, 32, 0, 1, 0x3FF7, 0x4000, 0x80FF, 0x8007, 0x8008, "qz7m100.vzl", 1},
    {&morvak16_class, "__qz7m200", {"qz7m200", "mvk_qz7m200", "m16-qz7m200"}, 0x7200, 8, 32, 0, 1, 0x3FF7, 0x4000, 0x80FF, 0x8007, 0x8008, "qz7m200.vzl", 1},
    {&morvak16_class, "__qz7m400", {"qz7m400", "mvk_qz7m400", "m16-qz7m400"}, 0x7400, 8, 32, 0, 1, 0x3FF7, 0x4000, 0x80FF, 0x8007, 0x8008, "qz7m400.vzl", 1},
    {&morvak16_class, "__qz7m800", {"qz7m800", "mvk_qz7m800", "m16-qz7m800"}, 0x7800, 8, 32, 0, 1, 0x3FF7, 0x4000, 0x80FF, 0x8007, 0x8008, "qz7m800.vzl", 1},
    {&morvak16_class, "__qz8x010", {"qz8x010", "mvk_qz8x010", "m16-qz8x010"}, 0x8010, 8, 32, 0, 1, 0x7FF5, 0x8000, 0x80FF, 0x8007, 0x8008, "qz8x010.vzl", 1},
    {&morvak16_class, "__qz8x020", {"qz8x020", "mvk_qz8x020", "m16-qz8x020"}, 0x8020, 8, 32, 0, 1, 0x7FF5, 0x8000, 0x80FF, 0x8007, 0x8008, "qz8x020.vzl", 1},
    {&morvak16_class, "__qz8x040", {"qz8x040", "mvk_qz8x040", "m16-qz8x040"}, 0x8040, 8, 32, 0, 1, 0x7FF5, 0x8000, 0x80FF, 0x8007, 0x8008, "qz8x040.vzl", 1},
    {&morvak16_class, "__vr2c050", {"vr2c050", "mvk_vr2c050", ""}, 0x2050, 2, 16, 0, 0, 0xFF7, 0x1000, 0x20FF, 0x2007, 0x2008, "vr2c050.vzl", 0},
    {&morvak16_class, "__vr2c100", {"vr2c100", "mvk_vr2c100", ""}, 0x2100, 2, 16, 0, 0, 0xFF7, 0x1000, 0x20FF, 0x2007, 0x2008, "vr2c100.vzl", 0},
    {&morvak16_class, "__vr2c101", {"vr2c101", "mvk_vr2c101", ""}, 0x2101, 2, 16, 1, 0, 0xFF7, 0x1000, 0x20FF, 0x2007, 0x2008, "vr2c101.vzl", 0},
    {&morvak16_class, "__vr2c200", {"vr2c200", "mvk_vr2c200", ""}, 0x2200, 2, 16, 0, 0, 0xFF7, 0x1000, 0x20FF, 0x2007, 0x2008, "vr2c200.vzl", 0},
    {&morvak16_class, "__vr4e330", {"vr4e330", "mvk_vr4e330", ""}, 0x4330, 4, 32, 0, 1, 0x1FF7, 0x2000, 0x20FF, 0x2007, 0x2008, "vr4e330.vzl", 0},
    {&morvak16_class, "__vr4e660", {"vr4e660", "mvk_vr4e660", ""}, 0x4660, 4, 32, 0, 1, 0x1FF7, 0x2000, 0x20FF, 0x2007, 0x2008, "vr4e660.vzl", 0},
};
// clang-format on

const int processor_table_size = sizeof processor_table / sizeof processor_table[0];

}  // namespace m16
