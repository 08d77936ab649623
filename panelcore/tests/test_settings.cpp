#include "panelcore_fixture.h"
