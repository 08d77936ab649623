// Our Windows CE layer on Linux: the one header code above the layer
// includes. It declares the Win32 names the system uses, with Windows CE
// widths and meanings, plus the host helpers in namespace hu.
#pragma once

#include <platform/types.h>
#include <platform/root.h>
#include <platform/clock.h>
#include <platform/text.h>
#include <platform/format.h>
#include <platform/debug.h>
#include <platform/sim.h>
#include <platform/paths.h>
#include <platform/files.h>
#include <platform/atomic_file.h>
#include <platform/registry.h>
#include <platform/kernel.h>
#include <platform/msgqueue.h>
#include <platform/winuser.h>
#include <platform/modules.h>
#include <platform/sound.h>
#include <platform/serial.h>
#include <platform/sysinfo.h>
#include <platform/com.h>
#include <platform/xmldom.h>
#include <platform/crypt.h>
#include <platform/watchdog.h>
