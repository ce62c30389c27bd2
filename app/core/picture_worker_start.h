#pragma once

#include "app/core/child_process.h"

#include <QProcessEnvironment>
#include <QString>

namespace oru {

// What a picture worker gets of the app's environment: what the image readers need to load (and, in a
// sanitizer build, the sanitizers' settings), nothing of the person's session.
QProcessEnvironment pictureWorkerEnvironment(const QProcessEnvironment& app);

// Starts the picture worker `program` as the app's child, with that environment, no descriptor of the app's
// but its socket and standard error, and the app's process id to end with.
PipedChildStart startPictureWorker(const QString& program);

} // namespace oru
