// (being written)
#pragma once

#include <platform/types.h>
