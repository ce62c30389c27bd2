#pragma once

#include "app/client/account_records.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

namespace oru {

class OruClient;

// The sign-in picture of an account: a square PNG as a data address, cut from the centre of the photo, its
// side the photo's shorter side but at most 96 px. A photo larger than that is decoded at the reduced size
// straight away. Raster formats only; nothing for bytes that are not such an image (logged).
std::optional<QString> loginThumbnailDataUrl(const QByteArray& bytes);

// Makes and stores the missing sign-in pictures of accounts that have a photo, one account after the other;
// one account's failure never stops the others. Answers how many were stored.
QCoro::Task<int> backfillLoginThumbnails(OruClient& client, QList<LoginUser> users);

} // namespace oru
