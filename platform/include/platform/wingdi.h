// Icons and stock drawing objects of the layer. Nothing is drawn: an icon
// is the module's embedded "ICON" resource, a stock object a fixed handle.
// Called by window-class registration on any thread; thread-safe.
#pragma once

#include <platform/types.h>

typedef HANDLE HGDIOBJ;

#define WHITE_BRUSH 0
#define LTGRAY_BRUSH 1
#define GRAY_BRUSH 2
#define DKGRAY_BRUSH 3
#define BLACK_BRUSH 4
#define NULL_BRUSH 5
#define HOLLOW_BRUSH NULL_BRUSH

// The icon resource (type "ICON") of the module; NULL with last error
// 1813/1814 when the module has none of that name.
HICON LoadIcon(HINSTANCE instance, LPCWSTR name);

// A stock brush; NULL (last error 87) for an unknown index.
HGDIOBJ GetStockObject(int index);
