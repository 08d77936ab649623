// The start-up clean-up of the temporary files of interrupted rewrites;
// called once by the shell on the main thread before the modules exist.
#pragma once

void RemoveLeftOverTemporaries();
