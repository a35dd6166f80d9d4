/*
 * Provides the read-only capabilities object of the System package. The constructor stores the
 * fixed values once, while GetMember works out names that depend on the running movie, such as
 * screen size, sound support and the server string, on each read. Those reads take a snapshot from
 * VAS_GetPlayerCapabilities, which asks the movie root's states and its stage;
 * VAS_MakeServerString turns such a snapshot into text. Script writes and deletions are refused,
 * so the constructor has to store its members through the base class.
 */
#include "script/classes/VAScapabilitiesConstructor.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

#include "loader/sound/QvxSoundRenderer.h"
#include "loader/sound/QvxSoundSupportState.h"
#include "loader/states/QvxStateSet.h"
#include "player/QvxMovieInput.h"
#include "player/QvxMovieStage.h"
#include "script/classes/VASClassTemplate.h"
#include "script/classes/VASSystemPackage.h"
#include "script/vm/values/VASBuiltinAtoms.h"
#include "script/vm/VASGlobalFunctions.h"
#include "script/vm/VASRunContext.h"

namespace
{
// The host's IME handler lives in the movie's state set under this id.
constexpr uint32_t kImeHandlerStateId = 27;

// These three texts serve both the stored members and the server string, which keeps the two in
// agreement.
const char kVersion[] = "WIN 8,0,0,0";
const char kManufacturer[] = "Quillmark Windows";
const char kOs[] = "Windows";

enum Computed
{
    kNotComputed,
    kScreenResolutionX,
    kScreenResolutionY,
    kHasIme,
    kHasAudio,
    kHasMp3,
    kHasStreamingAudio,
    kServerString,
    kNumControllers,
};

// Up to version 6 names match without regard to case, so HASMP3 finds hasMP3 there but is an
// ordinary name from version 7 on. A computed name missing from this table would be answered from
// the stored members instead.
Computed FindComputed(const VASAtom& name, uint8_t version)
{
    static const struct
    {
        const char* text;
        Computed which;
    } kNames[] = {
        {"screenResolutionX", kScreenResolutionX}, {"screenResolutionY", kScreenResolutionY},
        {"hasIME", kHasIme},                       {"hasAudio", kHasAudio},
        {"hasMP3", kHasMp3},                       {"hasStreamingAudio", kHasStreamingAudio},
        {"serverString", kServerString},           {"numControllers", kNumControllers},
    };
    if (name.IsEmpty())
        return kNotComputed;
    const char* text = name.GetText();
    for (const auto& entry : kNames)
        if (version <= 6 ? strcasecmp(text, entry.text) == 0 : std::strcmp(text, entry.text) == 0)
            return entry.which;
    return kNotComputed;
}

// The flag marks missing support, so a clear flag means something only when there is a renderer;
// both conditions are needed. The same holds for streaming below.
bool HasMp3(const VASPlayerCapabilities& c)
{
    return c.hasRenderer && !(c.rendererFlags & kQvxSoundRendererNoMp3);
}

bool HasStreamingAudio(const VASPlayerCapabilities& c)
{
    return c.hasRenderer && !(c.rendererFlags & kQvxSoundRendererNoStreams);
}

void AppendEscaped(VString& out, const char* text)
{
    VString escaped;
    VAS_EscapeString(text, std::strlen(text), escaped);
    out += escaped;
}
} // namespace

VAScapabilitiesConstructor::VAScapabilitiesConstructor(const VASLookupContext& lookup)
    : VASNativeFunction(lookup, nullptr)
{
    const uint8_t attributes = kVASAttrDontDelete | kVASAttrReadOnly;
    auto store = [&](const char* name, const VASVariant& value) {
        // The qualified call goes around this class's own SetMemberRaw, which refuses everything;
        // an unqualified call would store nothing.
        VASScriptObject::SetMemberRaw(lookup, lookup.Intern(name), value, attributes);
    };
    // hasAudio, hasIME, hasMP3 and hasStreamingAudio are stored here so that they exist as
    // members, but GetMember computes their answers and does not read these values.
    for (const char* name : {"avHardwareDisable", "hasAccessibility", "hasAudio", "hasAudioEncoder",
                             "hasEmbeddedVideo", "hasIME", "hasMP3", "hasPrinting", "hasScreenBroadcast",
                             "hasScreenPlayback", "hasStreamingAudio", "hasStreamingVideo", "hasVideoEncoder",
                             "isDebugger", "localFileReadDisable"})
        store(name, VASVariant(false));
    store("language", VASVariant(lookup.Intern("en")));
    store("manufacturer", VASVariant(lookup.Intern(kManufacturer)));
    store("os", VASVariant(lookup.Intern(kOs)));
    store("pixelAspectRatio", VASVariant(int32_t(1)));
    store("playerType", VASVariant(lookup.Intern("External")));
    store("screenColor", VASVariant(lookup.Intern("color")));
    store("screenDPI", VASVariant(int32_t(72)));
    store("version", VASVariant(lookup.Intern(kVersion)));
    store("windowlessDisable", VASVariant(false));
    VASVariant placeholder;
    // These three names also get their values from GetMember; the unset entry only puts the name
    // among the members.
    placeholder.SetUnset();
    for (const char* name : {"screenResolutionX", "screenResolutionY", "serverString"})
        store(name, placeholder);
}

VAScapabilitiesConstructor* VAScapabilitiesConstructor::Create(const VASLookupContext& lookup)
{
    return new (lookup.runtime->GetHeap()) VAScapabilitiesConstructor(lookup);
}

bool VAScapabilitiesConstructor::GetMember(VASRunContext& ctx, const VASAtom& name, VASVariant* out)
{
    // The computed names are caught before the ordinary lookup, because that would find the
    // placeholder or the false stored by the constructor.
    const Computed which = FindComputed(name, ctx.GetVersion());
    if (which == kNotComputed)
        return VASNativeFunction::GetMember(ctx, name, out);
    if (which == kNumControllers)
    {
        VASRuntime* runtime = ctx.GetRuntime();
        QvxMovieInput* input = QvxMovieInput::Of(ctx.GetMovieRoot());
        // Outside extension mode the name is an ordinary member.
        if (!runtime || runtime->GetExtensionState() != 1 || !input)
            return VASNativeFunction::GetMember(ctx, name, out);
        out->SetInt(int32_t(input->GetControllerCount()));
        return true;
    }
    // The snapshot is taken anew for each read, so a resized stage or a changed sound renderer
    // shows at once.
    const VASPlayerCapabilities c = VAS_GetPlayerCapabilities(ctx);
    switch (which)
    {
    case kScreenResolutionX:
        out->SetInt(c.bufferWidth);
        break;
    case kScreenResolutionY:
        out->SetInt(c.bufferHeight);
        break;
    case kHasIme:
        out->SetBool(c.hasIme);
        break;
    case kHasAudio:
        out->SetBool(c.hasRenderer);
        break;
    case kHasMp3:
        out->SetBool(HasMp3(c));
        break;
    case kHasStreamingAudio:
        out->SetBool(HasStreamingAudio(c));
        break;
    // Only serverString reaches this case, since the uncomputed names and numControllers have
    // returned above. A new Computed value without its own case would wrongly come out as the
    // server string.
    default:
    {
        const VString text = VAS_MakeServerString(c);
        out->SetAtom(ctx.GetLookup().Intern(text.ToCStr()));
        break;
    }
    }
    return true;
}

bool VAScapabilitiesConstructor::SetMember(VASRunContext& ctx, const VASAtom& name, const VASVariant& value,
                                           uint8_t attributes)
{
    (void)ctx, (void)name, (void)value, (void)attributes;
    // Refuses every assignment, whatever the name, so scripts cannot add members either.
    return false;
}

bool VAScapabilitiesConstructor::SetMemberRaw(const VASLookupContext& lookup, const VASAtom& name,
                                              const VASVariant& value, uint8_t attributes)
{
    (void)lookup, (void)name, (void)value, (void)attributes;
    // Raw storing is refused as well, which would otherwise pass by the read-only attributes.
    // Native code that has to store a member must call the base class version, as the constructor
    // does.
    return false;
}

bool VAScapabilitiesConstructor::DeleteMember(const VASLookupContext& lookup, const VASAtom& name)
{
    (void)lookup, (void)name;
    return false;
}

VASPlayerCapabilities VAS_GetPlayerCapabilities(VASRunContext& ctx)
{
    VASPlayerCapabilities c;
    // The movie root's states (the host's over the movie's) and its stage.
    VASScriptRoot* root = ctx.GetMovieRoot();
    // The cast also gives null for a null root, so a movie without a root ends in the check below
    // with a default snapshot.
    QvxStateSet* states = dynamic_cast<QvxStateSet*>(root);
    QvxMovieStage* stage = QvxMovieStage::Of(root);
    if (!states || !stage)
        return c;
    // FetchState hands over a reference, which is released at the end of this block. The renderer
    // comes from that state, so it is used only before the release.
    if (QvxState* state = states->FetchState(kQvxStateSoundSupport))
    {
        QvxSoundSupportState* support = dynamic_cast<QvxSoundSupportState*>(state);
        if (QvxSoundRenderer* renderer = support ? support->SoundRenderer() : nullptr)
        {
            c.hasRenderer = true;
            renderer->GetCapabilities(&c.rendererFlags);
        }
        state->Release();
    }
    // Only the presence of the handler matters; the state is released at once and nothing is read
    // from it.
    if (QvxState* ime = states->FetchState(kImeHandlerStateId))
    {
        c.hasIme = true;
        ime->Release();
    }
    c.bufferWidth = stage->GetViewport().bufferWidth;
    c.bufferHeight = stage->GetViewport().bufferHeight;
    return c;
}

// The names and order of the fields are fixed, and the on or off fields are written as t or f. A
// renderer with only the no-MP3 flag set gives a text that starts with A=t&MP3=f&SA=t.
VString VAS_MakeServerString(const VASPlayerCapabilities& c)
{
    VString out("A=t");
    out += HasMp3(c) ? "&MP3=t" : "&MP3=f";
    out += HasStreamingAudio(c) ? "&SA=t" : "&SA=f";
    out += "&SV=f&EV=f";
    out += c.hasIme ? "&IME=t" : "&IME=f";
    // The fields written as constants, here and at the end, repeat what the constructor stores,
    // such as language en, 72 DPI and player type External. A change to one of those members has
    // to be made in both places.
    out += "&AE=f&VE=f&ACC=f&PR=f&SP=f&SB=f&DEB=f";
    out += "&V=";
    // The texts are escaped because they contain characters such as spaces and commas; the literal
    // separators must stay outside the escaping, or the fields would run together.
    AppendEscaped(out, kVersion);
    out += "&M=";
    AppendEscaped(out, kManufacturer);
    // Two 32-bit numbers of at most 11 characters each, with the four fixed characters and the
    // terminator, need 27 bytes, so the text fits. A buffer of 800 by 600 gives &R=800x600.
    char resolution[48];
    std::snprintf(resolution, sizeof resolution, "&R=%dx%d", int(c.bufferWidth), int(c.bufferHeight));
    out += resolution;
    out += "&DP=72&COL=color&AR=1.0";
    out += "&OS=";
    AppendEscaped(out, kOs);
    out += "&L=en&PT=External&AVD=f&LFD=f&WD=f";
    return out;
}

namespace
{
// A static class: no prototype.
struct CapabilitiesClass : VASClassTraits<VAScapabilitiesConstructor>
{
    // With this id and holder, the class template ties the class to the System package.
    static constexpr uint32_t kBuiltinId = kVASBuiltinCapabilities;
    static VASScriptable* Holder(VASRuntime* runtime) { return VAS_SystemPackage(runtime); }
};
} // namespace

VASClosureRef VAS_CapabilitiesClassFactory(VASRuntime* runtime)
{
    return VASClassTemplate<CapabilitiesClass>::Factory(runtime);
}
