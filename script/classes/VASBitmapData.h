#pragma once

class VASBitmapDataInstance;
class VASRunContext;

// The loading operation of BitmapData, shared by "loadBitmap" and the inline images of
// text fields.
class VASBitmapData
{
public:
    // A new BitmapData (one reference) holding the image `name` names, or null. A name
    // beginning with "img://" or "imgps://" (in any case) is a URL the host's image
    // loader fetches; when it cannot, the placeholder picture stands in and the loader
    // logs why. Any other text, a web address or a file name included, is the export
    // name of an image of the movie whose script runs (or of a movie it imports). A
    // found export that is no image (a sound, a font, a clip) gives null, as does a
    // script without a movie.
    static VASBitmapDataInstance* LoadBitmap(VASRunContext& ctx, const char* name);
};
