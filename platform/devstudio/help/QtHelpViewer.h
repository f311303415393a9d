#pragma once

// The help viewer on Qt Help: a help engine over the user's collection
// ($QLPC_USERROOT/help/corvanehelp.qhc) in which each compiled help file looked up is
// registered; a keyword's first document is shown in a window of the viewer, named as the
// lookup asks ("Main"), a text browser reading "qthelp:" pages through the engine. A keyword
// that is not in the file gives the lookup's box and then, when asked, the file's index in the
// same window, filtered to the keyword.
//
// The engine keeps its collection in SQLite: without Qt's SQLite driver the viewer cannot be
// used. QLPC_HELP_NO_SQLITE=1 hides the driver from it (for tests of hosts without it).

#include <map>
#include <string>

#include <QPointer>
#include <QTextBrowser>

#include "platform/base/Export.h"
#include "platform/devstudio/HelpViewer.h"

class QHelpEngine;

namespace platform::devstudio::help {

// Whether the viewer can open a collection here.
QLPC_EXPORT bool viewerAvailable();

// The user's collection file.
QLPC_EXPORT std::string collectionFile();

// The viewer's page: "qthelp:" addresses are read through its engine.
class QLPC_EXPORT HelpBrowser : public QTextBrowser {
    Q_OBJECT
public:
    HelpBrowser(QHelpEngine& engine, QWidget* parent);
    QVariant loadResource(int type, const QUrl& name) override;

private:
    QHelpEngine& m_engine;
};

class QLPC_EXPORT QtHelpViewer : public HelpViewer {
public:
    explicit QtHelpViewer(ui::MessageService& messages);
    ~QtHelpViewer() override;

    ViewerWindow keywordLookup(ui::Owner owner, const std::string& helpFile, const std::string& keyword,
                               const KeywordLink& link) override;
    void close(ViewerWindow window) override;
    void closeAll() override;

    // The window, null when it is closed (for tests).
    QWidget* window(ViewerWindow window) const;

private:
    ui::MessageService& m_messages;
    std::map<ViewerWindow, QPointer<QWidget>> m_windows;
    ViewerWindow m_next = 1;
};

} // namespace platform::devstudio::help
