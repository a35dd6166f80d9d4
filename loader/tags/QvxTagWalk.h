#pragma once

#include <cstdint>

#include "loader/stream/QvxStream.h"
#include "loader/tags/QvxTagCode.h"

// Walks every tag from the stream's position to `end` (the end of the tag stream) in
// file order, the tags inside each DefineSprite included, and End tags do not stop it:
// the reports, the counters and the stripped-movie writer see every record the file
// holds. For each tag `onTag(stream, info, insideSprite)` is called with the stream at
// the tag's body; it may read as much of the body as it likes (the walk goes on at the
// tag's end) and answers false to stop the walk. A DefineSprite body is walked after its
// own report, behind its id and frame count. The walk also stops where the data runs out
// and at a tag header that does not fit in front of the end of its enclosing data.
// Answers the number of tags reported.
template <class OnTag>
uint32_t Qvx_WalkTags(QvxStream& stream, int64_t end, OnTag&& onTag)
{
    uint32_t count = 0;
    bool go = true;
    while (go && stream.Tell() < end)
    {
        stream.ClearPastEnd();
        QvxTagInfo info;
        uint32_t code = stream.EnterTag(&info);
        if (stream.IsPastEnd() || info.TagDataOffset > end)
        {
            stream.LogWarning("Warning: QvxStream - the data ends at offset %lld, before the end of the tag stream at "
                              "%lld\n",
                              (long long)info.TagOffset, (long long)end);
            stream.LeaveTag();
            break;
        }
        ++count;
        go = onTag(stream, static_cast<const QvxTagInfo&>(info), false);
        if (go && code == kQvxTagDefineSprite && stream.GetTagDepth() == 1)
        {
            stream.Seek(info.TagDataOffset + 4);
            int64_t spriteEnd = stream.TagEndOffset();
            while (go && stream.Tell() < spriteEnd)
            {
                stream.ClearPastEnd();
                QvxTagInfo inner;
                stream.EnterTag(&inner);
                if (stream.IsPastEnd() || inner.TagDataOffset > spriteEnd)
                {
                    stream.LeaveTag();
                    break;
                }
                ++count;
                go = onTag(stream, static_cast<const QvxTagInfo&>(inner), true);
                stream.LeaveTag();
            }
        }
        stream.LeaveTag();
    }
    return count;
}
