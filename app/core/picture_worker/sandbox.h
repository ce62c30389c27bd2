#pragma once

namespace oru {

// Shuts the picture worker in: from here on it can't open a socket, start a program or open a file to write
// (each such call fails with EPERM, so a sanitizer's own reports still get out). False when the filter could
// not be set; the worker then serves nothing.
bool shutPictureWorkerIn();

} // namespace oru
