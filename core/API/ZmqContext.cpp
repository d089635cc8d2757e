#include "API/ZmqContext.h"

namespace Corvane::API
{
ZmqContext* ZmqContext::instance = nullptr;

ZmqContext::ZmqContext()
    : context(1, 1023)
{
}

ZmqContext::~ZmqContext()
{
    instance = nullptr;
    context.close();
}

zmq::context_t* ZmqContext::GetInstance()
{
    if (instance == nullptr)
        instance = new ZmqContext;
    return &instance->context;
}
} // namespace Corvane::API
