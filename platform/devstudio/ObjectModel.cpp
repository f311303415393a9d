/*
 * Anchors the object model's interfaces with their destructors, gives event sinks empty default
 * handlers, and splits a command's text into fields.
 */
#include "platform/devstudio/HelpViewer.h"
#include "platform/devstudio/ObjectModel.h"

namespace platform::devstudio {

ApplicationEvents::~ApplicationEvents() = default;
void ApplicationEvents::documentOpened(Document&) {}
void ApplicationEvents::documentClosed(Document&) {}
void ApplicationEvents::beforeApplicationShutDown() {}

DebuggerEvents::~DebuggerEvents() = default;
void DebuggerEvents::breakpointHit() {}

Debugger::~Debugger() = default;
TextSelection::~TextSelection() = default;
TextDocument::~TextDocument() = default;
Document::~Document() = default;
AddInResources::~AddInResources() = default;
Application::~Application() = default;
HelpViewer::~HelpViewer() = default;

std::string commandField(std::string_view text, int field)
{
    // Each pass drops one field and its '\n': for "Run\nGo\nTip" and field 2, two passes leave
    // "Tip". A negative field acts as 0.
    for (int i = 0; i < field; ++i) {
        const size_t cut = text.find('\n');
        if (cut == std::string_view::npos)
            return {};
        text.remove_prefix(cut + 1);
    }
    return std::string(text.substr(0, text.find('\n')));
}

} // namespace platform::devstudio
