#include "script/classes/VASMathRandom.h"

#include "kernel/math/VRandom.h"
#include "kernel/thread/VLock.h"
#include "script/vm/VASPlaybackState.h"
#include "script/vm/VASScriptRoot.h"

namespace
{
const char kRandomKey[] = "random";

VLock& GeneratorLock()
{
    static VLock lock;
    return lock;
}

uint32_t StepGenerator()
{
    VLockGuard guard(GeneratorLock());
    return VRandom::Global.NextRandom();
}

// A recorded text as an unsigned 32-bit decimal number: blanks, an optional '+', then
// digits up to the first other character.
uint32_t ReadUnsignedDecimal(const char* text)
{
    while (*text == ' ' || *text == '\t' || *text == '\n' || *text == '\r')
        ++text;
    if (*text == '+')
        ++text;
    uint64_t value = 0;
    for (; *text >= '0' && *text <= '9'; ++text)
    {
        value = value * 10 + uint64_t(*text - '0');
        if (value > 0xFFFFFFFFu)
            return 0xFFFFFFFFu;
    }
    return uint32_t(value);
}

// The decimal text of an unsigned 32-bit number; `out` holds at least 11 bytes.
void WriteUnsignedDecimal(uint32_t value, char* out)
{
    char digits[10];
    int count = 0;
    do
    {
        digits[count++] = char('0' + value % 10);
        value /= 10;
    } while (value);
    while (count)
        *out++ = digits[--count];
    *out = 0;
}
}  // namespace

uint32_t VAS_DrawRandom(VASScriptRoot* root)
{
    QvxPlaybackState* playback = root ? root->GetPlaybackState() : nullptr;
    if (!playback)
        return StepGenerator();
    if (playback->IsPlayingBack())
    {
        char text[64];
        if (!playback->ReadValue(kRandomKey, text, sizeof text))
            text[0] = 0;
        text[sizeof text - 1] = 0;
        return ReadUnsignedDecimal(text);
    }
    uint32_t value = StepGenerator();
    char text[12];
    WriteUnsignedDecimal(value, text);
    playback->WriteValue(kRandomKey, text);
    return value;
}
