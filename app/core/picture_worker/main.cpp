// The picture worker: every picture from outside is decoded here, away from the app (serve.h).

#include "app/core/picture_worker/decode.h"
#include "app/core/picture_worker/serve.h"

int main(int argc, char** argv)
{
    return oru::servePictures(
        argc, argv, [](const QByteArray& bytes, const oru::picture_wire::Request& asked) {
            return oru::decodePicture(bytes, asked.coverSide, asked.maxSide, asked.maxPixels);
        });
}
