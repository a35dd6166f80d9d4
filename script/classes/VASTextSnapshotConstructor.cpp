/*
 * Describes the TextSnapshot class to the shared class template, which builds the class object
 * from these traits when the factory is called.
 */
#include "script/classes/VASTextSnapshotConstructor.h"

#include "script/classes/VASClassTemplate.h"
#include "script/classes/VASTextSnapshotPrototype.h"
#include "script/vm/values/VASBuiltinAtoms.h"

namespace
{
struct TextSnapshotClass : VASClassTraits<VASNativeFunction, VASTextSnapshotPrototype>
{
    static constexpr uint32_t kBuiltinId = kVASBuiltinTextSnapshot;
    static constexpr const VASMethodEntry* kPrototypeMethods = kVASTextSnapshotPrototypeMethods;
    // Scripts can neither delete nor overwrite the prototype's methods.
    static constexpr uint8_t kPrototypeMethodAttributes = kVASAttrDontDelete | kVASAttrReadOnly;

    static VASNativeFunction* NewConstructor(const VASLookupContext& lookup)
    {
        // The native function behind the class object does no work, so calling it cannot yield a
        // snapshot.
        return VASNativeFunction::Create(lookup, VAS_ReturnUndefined);
    }
};
}  // namespace

VASClosureRef VAS_TextSnapshotClassFactory(VASRuntime* runtime)
{
    return VASClassTemplate<TextSnapshotClass>::Factory(runtime);
}
