// Values of the file-system seam's types that only the tests name: bits a
// file carries that the removal rules never look at (the tests check that
// they pass through unchanged), an error the tests make the system give, and
// volume flags a local disk reports. In namespace kolvar beside the seam's
// own; the Win32 binding's tests hold each to <windows.h>.
#pragma once

#include "removal/file_system.h"

namespace kolvar {

constexpr AttributeWord kAttrHidden = 0x2;
constexpr AttributeWord kAttrSystem = 0x4;
constexpr AttributeWord kAttrArchive = 0x20;
constexpr SystemError kErrorBadNetPath = 53;
constexpr VolumeFlags kVolumeCaseSensitiveSearch = 0x1;
constexpr VolumeFlags kVolumeCasePreservedNames = 0x2;

}  // namespace kolvar
