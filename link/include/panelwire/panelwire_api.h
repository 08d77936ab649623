// Export mark of the Panelwire library: the library is built with hidden
// visibility and shows only the MMI classes marked with PANELWIRE_API.
#pragma once

#if defined(PANELWIRE_BUILD)
#define PANELWIRE_API __attribute__((visibility("default")))
#else
#define PANELWIRE_API
#endif
