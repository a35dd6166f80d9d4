/*
 * Builds the System.IME class object and forwards its static methods to the movie root, which
 * speaks to the host's input method. Each native looks up the root anew and has a fallback answer
 * for a missing root or a failed request. The setters convert their argument before they look for
 * the root, so the conversion takes place even when nothing can receive the value. IMEClass ties
 * constructor, prototype, method tables and constants together for the class template.
 */
#include "script/classes/VASIMEConstructor.h"

#include <cmath>

#include "script/classes/VASClassTemplate.h"
#include "script/classes/VASIMEPrototype.h"
#include "script/classes/VASListenerList.h"
#include "script/classes/VASSystemPackage.h"
#include "script/vm/VASRunContext.h"
#include "script/vm/VASScriptRoot.h"
#include "script/vm/objects/VASObjectMethods.h"
#include "script/vm/values/VASBuiltinAtoms.h"

VASIMEConstructor::VASIMEConstructor(const VASLookupContext& lookup) : VASNativeFunction(lookup, VAS_ObjectConstructor)
{
}

VASIMEConstructor* VASIMEConstructor::Create(const VASLookupContext& lookup)
{
    return new (lookup.runtime->GetHeap()) VASIMEConstructor(lookup);
}

namespace
{
constexpr uint8_t kConstantAttributes = kVASAttrDontEnum | kVASAttrDontDelete | kVASAttrReadOnly;

VASScriptRoot* RootOf(const VASCallInfo& info)
{
    return info.ctx.GetMovieRoot();
}

void GetConversionMode(const VASCallInfo& info)
{
    char mode[64] = {};
    VASScriptRoot* root = RootOf(info);
    // The buffer is used only when the root reports success. The text is interned afterwards, so
    // the result does not depend on the local buffer.
    const char* text = root && root->GetImeConversionMode(mode, sizeof mode) ? mode : "UNKNOWN";
    info.result->SetAtom(info.ctx.GetLookup().Intern(text));
}

void GetEnabled(const VASCallInfo& info)
{
    bool enabled = false;
    VASScriptRoot* root = RootOf(info);
    // On failure the result is left as the caller set it up, which keeps "no answer" apart from
    // false.
    if (root && root->GetImeEnabled(&enabled))
        info.result->SetBool(enabled);
}

void SetCompositionString(const VASCallInfo& info)
{
    const VASAtom text = info.Arg(0).ToAtom(info.ctx);
    bool accepted = false;
    VASScriptRoot* root = RootOf(info);
    // The flag is reset on failure because the call may have written to it before giving up.
    if (!root || !root->SetImeCompositionString(text.IsEmpty() ? "" : text.GetText(), &accepted))
        accepted = false;
    info.result->SetBool(accepted);
}

void SetConversionMode(const VASCallInfo& info)
{
    // The number cut toward zero; what no 32-bit integer holds counts as 0.
    const double number = info.Arg(0).ToNumber(info.ctx);
    // The range is checked before the cast, since converting a double that does not fit an int32_t
    // is undefined in C++. For example -3.7 gives -3, while NaN and 2147483648 give 0. The mode is
    // not compared with the class constants; other numbers go to the root as they are.
    const int32_t mode =
        std::isfinite(number) && std::fabs(number) < 2147483648.0 ? int32_t(std::trunc(number)) : 0;
    bool accepted = false;
    VASScriptRoot* root = RootOf(info);
    if (!root || !root->SetImeConversionMode(mode, &accepted))
        accepted = false;
    info.result->SetBool(accepted);
}

void SetEnabled(const VASCallInfo& info)
{
    const bool enabled = info.Arg(0).ToBoolean(info.ctx);
    bool accepted = false;
    VASScriptRoot* root = RootOf(info);
    if (!root || !root->SetImeEnabled(enabled, &accepted))
        accepted = false;
    info.result->SetBool(accepted);
}

struct IMEClass : VASClassTraits<VASIMEConstructor, VASIMEPrototype>
{
    static constexpr uint32_t kBuiltinId = kVASBuiltinIME;
    static constexpr const VASMethodEntry* kClassMethods = kVASIMEStaticMethods;
    static constexpr uint8_t kClassMethodAttributes = kConstantAttributes;
    static constexpr const VASMethodEntry* kPrototypeMethods = kVASIMEPrototypeMethods;
    static VASScriptable* Holder(VASRuntime* runtime) { return VAS_SystemPackage(runtime); }

    // Adds the broadcaster members, then the mode constants. The values have gaps (8, 22, 50,
    // 100), so they cannot be derived from the position in the table.
    static void InitConstructor(const VASLookupContext& lookup, VASIMEConstructor* constructor)
    {
        VAS_InitBroadcaster(lookup, constructor);
        const struct
        {
            const char* name;
            int32_t value;
        } constants[] = {
            {"ALPHANUMERIC_FULL", 0}, {"ALPHANUMERIC_HALF", 1},      {"CHINESE", 2},  {"JAPANESE_HIRAGANA", 4},
            {"JAPANESE_KATAKANA_FULL", 8}, {"JAPANESE_KATAKANA_HALF", 22}, {"KOREAN", 50}, {"UNKNOWN", 100},
        };
        for (const auto& constant : constants)
            constructor->SetMemberRaw(lookup, lookup.Intern(constant.name), VASVariant(constant.value),
                                      kConstantAttributes);
    }
};
} // namespace

const VASMethodEntry kVASIMEStaticMethods[] = {
    {"doConversion", VAS_ReturnUndefined},
    {"getConversionMode", GetConversionMode},
    {"getEnabled", GetEnabled},
    {"setCompositionString", SetCompositionString},
    {"setConversionMode", SetConversionMode},
    {"setEnabled", SetEnabled},
    {nullptr, nullptr},
};

VASClosureRef VAS_IMEClassFactory(VASRuntime* runtime)
{
    return VASClassTemplate<IMEClass>::Factory(runtime);
}
