#pragma once

#include "app/client/account_records.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

namespace oru {

class OruClient;
class PictureDecoder;

// The sign-in picture of an account: a square PNG as a data address, cut from the centre of the photo, its
// side the photo's shorter side but at most 96 px. The photo is decoded by `decoder`, at the reduced size
// straight away when it is larger than that. Raster formats only; nothing for bytes that are not such an
// image (logged).
QCoro::Task<std::optional<QString>> loginThumbnailDataUrl(PictureDecoder& decoder, QByteArray bytes);

// Makes and stores the missing sign-in pictures of accounts that have a photo, one account after the other;
// one account's failure never stops the others. Answers how many were stored.
QCoro::Task<int> backfillLoginThumbnails(OruClient& client, QList<LoginUser> users);

} // namespace oru
