#pragma once
// The picture formats the windowing library can load, looked up by file extension.
#include <string>

#include "platform/rtl/ClassRegistry.h"
#include "platform/rtl/StringList.h"

/// Adds "ext=description" for every registered picture format, in registration order, with the
/// graphic class (a TPersistentClass) as the line's object.
void ListRegisteredPictureFormats(TStringList& list);
/// The graphic class of the first format whose extension matches (one leading "." ignored, case
/// ignored), or none.
const TPersistentClass* GetGraphicClassForExtension(const std::string& extension);
