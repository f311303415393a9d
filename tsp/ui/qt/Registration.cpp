// The library's default window shell: the Qt one. Only a pointer is registered at load.

#include "tsp/ui/qt/QtShell.h"

namespace {

tsp::ui::Shell* qtShell()
{
    return tsp::ui::QtShell::instance();
}

const bool registered = (tsp::ui::registerDefaultShell(&qtShell), true);

} // namespace
