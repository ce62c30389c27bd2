#pragma once

#include "app/core/picture_protocol.h"

#include <QByteArray>
#include <QImage>
#include <functional>
#include <optional>

namespace oru {

using PictureDecodeFn = std::function<std::optional<QImage>(const QByteArray&, const picture_wire::Request&)>;

// The picture worker's life: ties itself to the app named on its command line, loads the image readers, sets
// its budget, shuts itself in (sandbox.h), says it is ready, then answers one request after another on its
// standard input and output with what `decode` makes of it, until its input ends. Each picture has 0.8 s of
// processor time (the kernel ends the worker past it).
int servePictures(int argc, char** argv, const PictureDecodeFn& decode);

} // namespace oru
