#include "burner/MCDBControl.h"

#include "burner/IsoBurnControl.h"

namespace {
MCDBControl::Factory& factory()
{
    static MCDBControl::Factory f;
    return f;
}
} // namespace

MCDBControl* MCDBControl::create(QObject* parent)
{
    if (factory())
        return factory()(parent);
    return new IsoBurnControl(parent);
}

void MCDBControl::setFactory(Factory f)
{
    factory() = std::move(f);
}
