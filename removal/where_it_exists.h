// A system function looked up at run time, called only where the system has
// it: the rule the runtime's stand-ins in shell/runtime_imports.cpp rest on.
// In the portable layer, so that the host tests hold it.
#pragma once

namespace kolvar {

// `function(arguments...)`, or `absent` where the lookup found no function.
template <typename Function, typename Result, typename... Arguments>
Result CallWhereItExists(Function function, Result absent, Arguments... arguments) {
  return function != nullptr ? function(arguments...) : absent;
}

}  // namespace kolvar
