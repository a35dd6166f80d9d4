/*
 * Turns a byte buffer into a two-frame movie holding the same code twice, in a sprite and on the
 * main timeline.
 */
#include "tests/support/swf/CodeMovie.h"

#include <vector>

SwfMovie MakeCodeMovie(const uint8_t* data, size_t size)
{
    SwfMovie movie;
    movie.version = data[0];
    movie.frameCount = 2;
    // With a size of 1 this is empty.
    std::vector<uint8_t> code(data + 1, data + size);
    code.push_back(0); // the end record
    SwfTags clip;
    clip.Add(12, code);
    clip.ShowFrame();
    clip.End();
    movie.tags.AddSprite(1, 1, clip);
    movie.tags.PlaceNamed(1, 1, "mc");
    movie.tags.Add(12, code);
    movie.tags.ShowFrame();
    movie.tags.ShowFrame();
    movie.tags.End();
    return movie;
}
