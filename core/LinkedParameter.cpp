#include "core/LinkedParameter.h"

namespace bk
{

LinkedParameter::LinkedParameter (AudioProcessorStateHolder& holder, const LinkedParameterSpec& spec)
    : ParameterGroup (spec.group),
      link (holder, spec.link.id),
      channels { { { holder, spec.channels[0].id }, { holder, spec.channels[1].id } } }
{
    parameters = { &link, &channels[0], &channels[1] };
}

} // namespace bk
