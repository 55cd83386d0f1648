#pragma once
// The bridge library "variables" (`RtVariables`): get, set, reset and add of the project's variables with the
// payload {setName, varName, value or change}. get, reset and add answer the variable's value afterwards, nothing
// (nil) for an unknown variable (which the Variables service logs). Main thread only.

#include "engine/script/ScriptRuntime.h"
#include "engine/variables/Variables.h"

namespace korvanix {

void registerVariablesLibrary(script::ScriptRuntime& runtime, variables::Variables& variables);

} // namespace korvanix
