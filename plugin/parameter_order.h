#pragma once

namespace
{

// The plug-in's parameters in the host's order: the row of each in paramSpecs
// (parameters.h) and its smoother in the engine (engine.h). The engine is built
// and tested apart from the parameter table, which needs JUCE's processors
// module, so this order is what the two share; each checks its own size
// against parameterCount at compile time.
enum ParamIndex { rateIndex, depthIndex, harmonyIndex, mixIndex, parameterCount };

} // namespace
