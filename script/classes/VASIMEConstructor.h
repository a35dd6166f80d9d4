#pragma once

#include "script/vm/objects/VASCallable.h"
#include "script/vm/objects/VASClosureRef.h"

class VASRuntime;

// System.IME: a static broadcaster class whose six methods forward to the movie's IME
// handler (through the movie root). Calling it behaves as calling Object. Its
// conversion-mode constants (ALPHANUMERIC_FULL 0 ... UNKNOWN 100), its methods and the
// broadcaster members are DontEnum, DontDelete and ReadOnly.
class VASIMEConstructor : public VASNativeFunction
{
public:
    explicit VASIMEConstructor(const VASLookupContext& lookup);
    static VASIMEConstructor* Create(const VASLookupContext& lookup);

protected:
    ~VASIMEConstructor() override = default;
};

// doConversion (nothing), getConversionMode ("UNKNOWN" without a handler), getEnabled
// (undefined without one), setCompositionString, setConversionMode and setEnabled
// (false without one); with a handler each answers what the handler answers.
extern const VASMethodEntry kVASIMEStaticMethods[];
// The factory of System.IME (on the System package).
VASClosureRef VAS_IMEClassFactory(VASRuntime* runtime);
