// The script language of modhost: one command per line; a "#" that begins
// a word starts a comment (inside a word, as in "grid/#2", it is the word's).
// Each command drives the host and settles before the next; what happened
// goes to `out` as transcript lines, in order. Numbers marked hex take
// hexadecimal digits (0x optional); "texts" take C escapes (\r \n \t \\ \").
//
//   clock <YYYY-MM-DD hh:mm:ss>       the layer's UTC (any time)
//   status <hex>                      the unit's status word (Model::SetCMuxStatus)
//   load <Name> [mask=<hex>] [nodriving]  installs "<Name>.dll" and loads it
//   state <ModuleID> <hex> [post]     STATE bits to a module (sent, or posted)
//   tick <n> [<ms>]                   n periods of manual time (default 1000 ms)
//   peer <ch> open|silent             whether the unit answers opens and closes
//   relay on|off                      popups answered as the home screen would
//   inject <ch> <cmd hex> [<hh> ... | "<text>" ...]  a message of the unit
//   click <path> [host=<title>]       a person's click on the page
//   post <ModuleID> <msg> <wParam hex>  a window message to the module's view
//   get <path> <property> [host=...]  -> get <path>.<property>=<value|<missing>>
//   model <getter>                    -> model <getter>=<value> (numbers in decimal)
//   driver <i> <field>[=<value>]      reads a DriverInfo field, or writes it and
//                                     announces DriverInfo::Update(1)
//   call AddWarning <ModuleID> "<text>"  the warnings module's export
//   render <png>                      the page (relative: below <root>/.sim/xaml/)
//   dump [<path>]                     -> dump <line>: the element tree below the path
//                                     (default LayoutRoot), one element a line
//   close                             the close-down of every module
//
// Transcript lines: send ch=<d> cmd=<HHHH> len=<d> data=<hh ...> [dropped],
// control ch=<d> on=<0|1>, popup module=... , appchange target=<d> flag=<d>,
// broadcast bits=0x<hex>, exit, and the answers of get, model and driver.
// Paths are those of the XAML test driver (name/#n/@Class[n]); the page
// driven is the one last brought forward by `state <id> 2`, else the one
// loaded last.
#pragma once

#include <modhost/module_host.h>

#include <iosfwd>

namespace modhost {

// Runs the script on the host: 0 when every command succeeded; otherwise
// the first failing line is named on `err` and the answer is 1.
int RunScript(ModuleHost& host, std::istream& in, std::ostream& out, std::ostream& err);

}  // namespace modhost
