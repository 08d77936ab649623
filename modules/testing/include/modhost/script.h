// The script language of modhost: one command per line, "#" comments.
// Each command drives the host and settles before the next; what happened
// goes to `out` as transcript lines, in order. See README ("Driving a page
// by hand") and modules/testing/examples/.
#pragma once

#include <modhost/module_host.h>

#include <iosfwd>

namespace modhost {

// Runs the script on the host: 0 when every command succeeded; otherwise
// the first failing line is named on `err` and the answer is 1.
int RunScript(ModuleHost& host, std::istream& in, std::ostream& out, std::ostream& err);

}  // namespace modhost
