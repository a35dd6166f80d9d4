#pragma once

#include <string>
#include <vector>

#include "script/vm/values/VASVariant.h"
#include "tests/support/fakes/FakeScriptTarget.h"
#include "tests/support/swf/ActionAssembler.h"

// A script character for event tests whose handlers are real byte-code functions: each
// is assembled, defined by running the code on the character, and kept as a member.
// The run context is the character's environment (set it before defining anything).
class EventTestTarget : public FakeScriptTarget
{
public:
    using FakeScriptTarget::FakeScriptTarget;

    // member = function (params...) { trace (tag + "|" + params[0] + "|" + ...); }
    // Answers the function value (undefined when the code did not define it).
    VASVariant DefineTracer(const char* member, const char* tag, const std::vector<std::string>& params);
    // member = function () { return this[name]; }
    VASVariant DefineReturner(const char* member, const char* name);
    // member = function (params...) { this[params[i]] = params[i]; ... }: a constructor
    // that keeps its arguments under the names of its parameters.
    VASVariant DefineKeeper(const char* member, const std::vector<std::string>& params);
    // Runs the code with this character as the target.
    void Run(const ActionAssembler& code);
    // The member's value (undefined when there is none).
    VASVariant Member(const char* name);
};
