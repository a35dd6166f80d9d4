// Drives the property reads and writes of a script character with arbitrary numbers and
// values: each step picks a write or a read, a property number (also outside 0 to 31),
// a value (NaN, the infinities, 1e300, negative zero, raw doubles, strings, booleans,
// undefined, null) and whether invalid numbers are logged; some steps go through member
// names instead, with the script extensions on, so the 3D members run too. The clip
// starts from a matrix of raw float bits. Nothing may trip the sanitizers; afterwards a
// read of every property still answers as its rule says for the types.

#include <cstdint>
#include <cstring>
#include <limits>

#include "fuzz/FuzzSupport.h"
#include "kernel/heap/VMemoryHeap.h"
#include "player/QvxScriptCharacter.h"
#include "player/movieroot/QvxMovieRoot.h"
#include "script/vm/VASRunContext.h"
#include "script/vm/VASRuntime.h"
#include "tests/support/fakes/TestScriptCharacter.h"

namespace
{
const char* const kTexts[] = {"Multiply", "multiply", "hardlight", "", "7", "-1e300", "NaN", "_x", "clip", "0x10"};
const char* const kMembers[] = {"_x",     "_Y",         "_xscale",  "_ROTATION", "_width", "_alpha",
                                "_z",     "_zscale",    "_xrotation", "_yrotation", "_matrix3d", "_perspfov",
                                "noAdvance", "focusGroupMask", "topmostLevel", "blendMode", "tabIndex", "useHandCursor"};

double NumberOf(FuzzByteReader& in)
{
    switch (in.Byte() % 12)
    {
    case 0:
        return std::numeric_limits<double>::quiet_NaN();
    case 1:
        return std::numeric_limits<double>::infinity();
    case 2:
        return -std::numeric_limits<double>::infinity();
    case 3:
        return 1e300;
    case 4:
        return -0.0;
    case 5:
        return -1e300;
    case 6:
        return 1e16 * 1.5;
    case 7:
        return double(int8_t(in.Byte())) * 10.26;
    default:
    {
        uint64_t bits = 0;
        for (int i = 0; i < 8; ++i)
            bits |= uint64_t(in.Byte()) << (8 * i);
        double d;
        std::memcpy(&d, &bits, sizeof d);
        return d;
    }
    }
}

VASVariant ValueOf(FuzzByteReader& in, VASRuntime* runtime)
{
    VASVariant value;
    switch (in.Byte() % 6)
    {
    case 0:
        value.SetNumber(NumberOf(in));
        break;
    case 1:
        value.SetAtom(VASAtom(runtime->GetAtomTable()->InternCStr(kTexts[in.Byte() % (sizeof kTexts / sizeof *kTexts)])));
        break;
    case 2:
        value.SetBool(in.Byte() & 1);
        break;
    case 3:
        value.SetNull();
        break;
    case 4:
        value.SetInt(int32_t(uint32_t(in.Byte()) << 24 | in.Byte()));
        break;
    default:
        break;
    }
    return value;
}
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    StartSdkSystem();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    VHeapDesc desc;
    VMemoryHeap* heap = VMemory::GlobalHeap->CreateChildHeap("CharacterPropertyFuzz", desc);
    FuzzCheck(heap != nullptr);
    QvxMovieRoot* root = QvxMovieRoot::Create(heap);
    FuzzCheck(root != nullptr);
    FormattingLog* log = new FormattingLog();
    root->PutState(kQvxStateLog, log);
    VASRuntime* runtime = root->GetRuntime();
    runtime->SetExtensionState(1);

    FuzzByteReader in{data, size, 20.0f};
    TestScriptCharacter* level = TestScriptCharacter::Create(root, nullptr, VRectF(), kVASObjectSprite, 7);
    TestScriptCharacter* clip = TestScriptCharacter::Create(root, level, VRectF{-100, -50, 300, 200});
    FuzzCheck(level && clip);
    clip->AssignPlacedName(VASAtom(runtime->GetAtomTable()->InternCStr("clip")));
    VMatrix2D start;
    start.sx = in.Coordinate(true);
    start.shx = in.Coordinate(true);
    start.shy = in.Coordinate(true);
    start.sy = in.Coordinate(true);
    start.tx = in.Coordinate(false);
    start.ty = in.Coordinate(false);
    clip->SetMatrix(start);
    root->SetMousePosition(0, VPointF{in.Coordinate(true), in.Coordinate(true)});

    for (int steps = 0; !in.Done() && steps < 256; ++steps)
    {
        const uint8_t op = in.Byte();
        const int number = int(int8_t(in.Byte()));
        const bool logInvalid = (op & 0x10) != 0;
        if ((op & 3) == 0)
        {
            VASVariant value = ValueOf(in, runtime);
            clip->SetProperty(number, value, logInvalid);
        }
        else if ((op & 3) == 1)
        {
            VASVariant out;
            clip->GetProperty(number, &out, logInvalid);
        }
        else
        {
            VASRunContext ctx;
            ctx.Init(clip);
            const char* name = kMembers[uint8_t(number) % (sizeof kMembers / sizeof *kMembers)];
            VASVariant value = ValueOf(in, runtime);
            clip->SetMember(ctx, VASAtom(runtime->GetAtomTable()->InternCStr(name)), value, 0);
        }
    }
    for (int number = 0; number < 32; ++number)
    {
        VASVariant out;
        if (clip->GetProperty(number, &out, false) && number <= 3)
            FuzzCheck(out.GetType() == kVASTypeNumber);
    }
    FuzzCheck(clip->GetMatrix().IsFinite() || !start.IsFinite());

    clip->UnlinkFromMovieRoot();
    clip->QvxCharacter::Release();
    level->QvxCharacter::Release();
    root->Release();
    log->Release();
    heap->Release();
    return 0;
}
