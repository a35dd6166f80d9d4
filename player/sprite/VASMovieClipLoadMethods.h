#pragma once

// The MovieClip methods that go through the movie root's load queue. Each queues a
// request for the clip the method is called on; nothing loads before the next frame.

class VASCallInfo;

// loadMovie(url [, method]): the clip is replaced by the movie (a level root's level is).
void VAS_MovieClipLoadMovie(const VASCallInfo& info);
// unloadMovie(): the clip is replaced by an empty one (a level is emptied).
void VAS_MovieClipUnloadMovie(const VASCallInfo& info);
// loadVariables(url [, method]): the variables file's names and values become members
// of the clip.
void VAS_MovieClipLoadVariables(const VASCallInfo& info);
