/*
 * Builds a loader from a file opener, a zlib state and a JPEG system.
 */
#include "tests/support/FileLoader.h"

#include "loader/image/QvxJpegSystem.h"
#include "loader/loading/QvxFileOpener.h"
#include "loader/states/QvxZlibState.h"

QvxLoader* NewFileLoader()
{
    QvxFileOpener* opener = new QvxFileOpener;
    QvxZlibState* zlib = new QvxZlibState;
    QvxJpegSystem* jpeg = QvxJpegSystem::Create();
    QvxLoader* loader = new QvxLoader(opener, zlib, jpeg);
    // Gives up the local references; the loader must hold its own.
    opener->Release();
    zlib->Release();
    jpeg->Release();
    return loader;
}
