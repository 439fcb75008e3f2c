// The loaded resource libraries behind their handles, for the resource readers.
#pragma once

#include "platform/core/Types.h"
#include "platform/resources/PeImage.h"

#include <memory>

namespace kor::res {

// The image a live handle stands for; null for a null, unknown or freed handle.
std::shared_ptr<const PeImage> ImageOf(HINSTANCE module);

} // namespace kor::res
