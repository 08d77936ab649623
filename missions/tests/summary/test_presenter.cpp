#include "summary_fixture.h"
