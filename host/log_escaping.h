#pragma once

namespace oru::host {

// Every log message of the process goes through logSafe before the handler that was installed before it,
// so no text from outside (a server's version, a file name, an error detail) splits a line or reaches the
// terminal as a control sequence. The host installs it once, before any engine runs.
void installLogEscaping();

} // namespace oru::host
