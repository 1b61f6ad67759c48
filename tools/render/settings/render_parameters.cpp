#include "settings/render_parameters.h"

namespace nimbrel::render
{

const RenderParameter* findRenderParameter (const std::string& option)
{
    for (const auto& parameter : renderParameters)
        if (option == parameter.option)
            return &parameter;

    return nullptr;
}

const RenderParameter* findRenderParameterById (const std::string& id)
{
    for (const auto& parameter : renderParameters)
        if (id == parameter.id)
            return &parameter;

    return nullptr;
}

} // namespace nimbrel::render
